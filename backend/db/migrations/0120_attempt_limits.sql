set role kiosk_owner;

-- One kiosk's credential must not be a key to the chain's members and codes:
-- the look-ups a kiosk makes for a customer are counted per terminal, and per
-- store as a backstop. A terminal refused by its own limit adds nothing to
-- the store's count, so one terminal alone can never lock its store's other
-- kiosks out (per_store is several times per_terminal).
--
-- The defaults assume one kiosk's busiest honest hour at 60 orders (one a
-- minute for a whole hour, above a real rush) with up to five tries of each
-- look-up per order (typing errors, a second member card, a cart changed
-- after a preview): 300 an hour. Codes a customer rarely types again are
-- allowed 120 an hour. An operator changes a row to tune them.
create table private.attempt_limits (
  kind text primary key,
  time_window interval not null check (time_window > interval '0'),
  per_terminal integer not null check (per_terminal > 0),
  per_store integer not null check (per_store > 0),
  check (per_store >= 2 * per_terminal)
);
insert into private.attempt_limits (kind, time_window, per_terminal, per_store) values
  -- kiosk_lookup_member, kiosk_lookup_member_by_barcode
  ('member_lookup', interval '1 hour', 300, 1500),
  -- kiosk_register_walk_in_member, kiosk_record_consent
  ('member_write', interval '1 hour', 120, 600),
  -- terminal_preview_discount_group
  ('discount_code', interval '1 hour', 120, 600),
  -- verify_b2b_employee_auth (every order of a partner's store asks it)
  ('employee_number', interval '1 hour', 300, 1500),
  -- validate_stamp_reward_coupon, preview_user_coupon, preview_barcode_coupon,
  -- kiosk_preflight_checkout with a coupon code
  ('coupon_code', interval '1 hour', 120, 600);

-- Attempts in buckets of one minute, per terminal and per store.
create table private.attempt_counts (
  kind text not null,
  scope text not null check (scope in ('terminal', 'store')),
  scope_id uuid not null,
  bucket timestamptz not null,
  attempts integer not null default 0,
  primary key (kind, scope, scope_id, bucket)
);

create function private.attempts_in_window(p_kind text, p_scope text, p_id uuid, p_window interval)
returns integer
language sql stable
set search_path = pg_catalog, private
as $$
  select coalesce(sum(c.attempts), 0)::integer from private.attempt_counts c
   where c.kind = p_kind and c.scope = p_scope and c.scope_id = p_id and c.bucket > now() - p_window
$$;

-- Counts one attempt of the kind for the terminal and its store, or refuses
-- it with SQLSTATE PT429 (HTTP 429, as the hosted layer answers PTnnn) when
-- either has used its limit in the window. Calls of one terminal are counted
-- in turn, so parallel requests cannot slip past the limit together.
create function private.take_attempt(p_kind text, p_store uuid, p_terminal uuid) returns void
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_limit private.attempt_limits%rowtype;
  v_bucket timestamptz := date_trunc('minute', now());
begin
  select * into v_limit from private.attempt_limits where kind = p_kind;
  if not found then
    return;
  end if;
  perform pg_advisory_xact_lock(hashtextextended('attempt:' || p_kind || ':' || p_terminal, 0));
  if private.attempts_in_window(p_kind, 'terminal', p_terminal, v_limit.time_window) >= v_limit.per_terminal
     or private.attempts_in_window(p_kind, 'store', p_store, v_limit.time_window) >= v_limit.per_store then
    raise exception using errcode = 'PT429', message = 'ATTEMPT_LIMIT_REACHED',
      detail = '잠시 후 다시 시도해 주세요. 확인 요청이 너무 많습니다.', hint = p_kind;
  end if;
  insert into private.attempt_counts as c (kind, scope, scope_id, bucket, attempts)
  values (p_kind, 'terminal', p_terminal, v_bucket, 1), (p_kind, 'store', p_store, v_bucket, 1)
  on conflict (kind, scope, scope_id, bucket) do update set attempts = c.attempts + 1;
  delete from private.attempt_counts c
   where c.kind = p_kind and c.bucket <= now() - v_limit.time_window
     and ((c.scope = 'terminal' and c.scope_id = p_terminal) or (c.scope = 'store' and c.scope_id = p_store));
end
$$;

-- The procedures keep their bodies under the same name in private; the public
-- procedure the kiosk calls checks the device, counts the attempt and asks
-- the body. Their parameters and answers stay as they were.
alter function public.kiosk_lookup_member(text, uuid, text) set schema private;
alter function public.kiosk_lookup_member_by_barcode(text, uuid, text) set schema private;
alter function public.kiosk_record_consent(text, uuid, text, boolean, boolean) set schema private;
alter function public.kiosk_register_walk_in_member(text, uuid, text, text, boolean, boolean) set schema private;
alter function public.validate_stamp_reward_coupon(text, uuid, text) set schema private;
alter function public.preview_barcode_coupon(text, uuid, jsonb, integer, text) set schema private;
alter function public.preview_user_coupon(text, uuid, jsonb, integer, text) set schema private;
alter function public.terminal_preview_discount_group(uuid, text, jsonb, integer, uuid, text, text) set schema private;
alter function public.verify_b2b_employee_auth(text, uuid, text) set schema private;
alter function public.kiosk_preflight_checkout(uuid, text, jsonb, integer, integer, integer, integer, text, text,
                                               text, text, text[]) set schema private;
revoke execute on function
  private.kiosk_lookup_member(text, uuid, text),
  private.kiosk_lookup_member_by_barcode(text, uuid, text),
  private.kiosk_record_consent(text, uuid, text, boolean, boolean),
  private.kiosk_register_walk_in_member(text, uuid, text, text, boolean, boolean),
  private.validate_stamp_reward_coupon(text, uuid, text),
  private.preview_barcode_coupon(text, uuid, jsonb, integer, text),
  private.preview_user_coupon(text, uuid, jsonb, integer, text),
  private.terminal_preview_discount_group(uuid, text, jsonb, integer, uuid, text, text),
  private.verify_b2b_employee_auth(text, uuid, text),
  private.kiosk_preflight_checkout(uuid, text, jsonb, integer, integer, integer, integer, text, text, text, text,
                                   text[])
  from public, anon, authenticated, service_role;

-- A phone number or member card is a key to a member's stamps and prepaid
-- balance: counted so that one kiosk cannot walk through the numbers.
create function public.kiosk_lookup_member(p_phone text, p_store_id uuid, p_device_order_token text)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.take_attempt('member_lookup', p_store_id,
                               private.require_paired_device(p_store_id, p_device_order_token, 'kiosk'));
  return private.kiosk_lookup_member(p_phone, p_store_id, p_device_order_token);
end
$$;

create function public.kiosk_lookup_member_by_barcode(p_barcode text, p_store_id uuid, p_device_order_token text)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.take_attempt('member_lookup', p_store_id,
                               private.require_paired_device(p_store_id, p_device_order_token, 'kiosk'));
  return private.kiosk_lookup_member_by_barcode(p_barcode, p_store_id, p_device_order_token);
end
$$;

-- Registration and consent answer whether a number is a member; counted as
-- look-ups that write.
create function public.kiosk_record_consent(p_phone text, p_store_id uuid, p_device_order_token text,
                                            p_marketing_agreed boolean default false,
                                            p_location_agreed boolean default false)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.take_attempt('member_write', p_store_id,
                               private.require_paired_device(p_store_id, p_device_order_token, 'kiosk'));
  return private.kiosk_record_consent(p_phone, p_store_id, p_device_order_token, p_marketing_agreed,
                                      p_location_agreed);
end
$$;

create function public.kiosk_register_walk_in_member(p_phone text, p_store_id uuid, p_device_order_token text,
                                                     p_name text default null,
                                                     p_marketing_agreed boolean default false,
                                                     p_location_agreed boolean default false)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.take_attempt('member_write', p_store_id,
                               private.require_paired_device(p_store_id, p_device_order_token, 'kiosk'));
  return private.kiosk_register_walk_in_member(p_phone, p_store_id, p_device_order_token, p_name,
                                               p_marketing_agreed, p_location_agreed);
end
$$;

-- A stamp reward or coupon code is a bearer code: counted so that the codes
-- cannot be guessed through the checks.
create function public.validate_stamp_reward_coupon(p_code text, p_store_id uuid,
                                                    p_device_order_token text default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.take_attempt('coupon_code', p_store_id,
                               private.require_paired_device(p_store_id, p_device_order_token, 'kiosk'));
  return private.validate_stamp_reward_coupon(p_code, p_store_id, p_device_order_token);
end
$$;

create function public.preview_barcode_coupon(p_code text, p_store_id uuid, p_items jsonb, p_subtotal integer,
                                              p_device_order_token text default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.take_attempt('coupon_code', p_store_id,
                               private.require_paired_device(p_store_id, p_device_order_token, 'kiosk'));
  return private.preview_barcode_coupon(p_code, p_store_id, p_items, p_subtotal, p_device_order_token);
end
$$;

create function public.preview_user_coupon(p_code text, p_store_id uuid, p_items jsonb, p_subtotal integer,
                                           p_device_order_token text default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.take_attempt('coupon_code', p_store_id,
                               private.require_paired_device(p_store_id, p_device_order_token, 'kiosk'));
  return private.preview_user_coupon(p_code, p_store_id, p_items, p_subtotal, p_device_order_token);
end
$$;

-- The pre-flight answers whether a coupon code exists as well: counted when
-- the sale carries one.
create function public.kiosk_preflight_checkout(
  p_store_id uuid,
  p_device_order_token text,
  p_items jsonb,
  p_subtotal integer,
  p_discount integer,
  p_total integer,
  p_used_points integer default 0,
  p_member_phone text default null,
  p_payment_method text default null,
  p_barcode_code text default null,
  p_user_coupon_code text default null,
  p_stamp_coupon_ids text[] default '{}')
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid := private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
begin
  if nullif(btrim(p_barcode_code), '') is not null or nullif(btrim(p_user_coupon_code), '') is not null then
    perform private.take_attempt('coupon_code', p_store_id, v_terminal);
  end if;
  return private.kiosk_preflight_checkout(p_store_id, p_device_order_token, p_items, p_subtotal, p_discount,
                                          p_total, p_used_points, p_member_phone, p_payment_method,
                                          p_barcode_code, p_user_coupon_code, p_stamp_coupon_ids);
end
$$;

-- Group codes are short (often four digits): counted per terminal and store.
create function public.terminal_preview_discount_group(p_group_id uuid, p_code text, p_items jsonb,
                                                       p_subtotal integer, p_store_id uuid,
                                                       p_device_order_token text,
                                                       p_device_type text default 'kiosk')
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.take_attempt('discount_code', p_store_id,
                               private.require_paired_device(p_store_id, p_device_order_token,
                                                             coalesce(p_device_type, 'kiosk')));
  return private.terminal_preview_discount_group(p_group_id, p_code, p_items, p_subtotal, p_store_id,
                                                 p_device_order_token, p_device_type);
end
$$;

-- Employee numbers are short too. The device refusal keeps its own answer.
create function public.verify_b2b_employee_auth(p_identifier text, p_store_id uuid, p_device_order_token text)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid;
begin
  if p_store_id is not null then
    begin
      v_terminal := private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
    exception when sqlstate '42501' then
      v_terminal := null;
    end;
    if v_terminal is not null then
      perform private.take_attempt('employee_number', p_store_id, v_terminal);
    end if;
  end if;
  return private.verify_b2b_employee_auth(p_identifier, p_store_id, p_device_order_token);
end
$$;

grant execute on function
  public.kiosk_lookup_member(text, uuid, text),
  public.kiosk_lookup_member_by_barcode(text, uuid, text),
  public.kiosk_record_consent(text, uuid, text, boolean, boolean),
  public.kiosk_register_walk_in_member(text, uuid, text, text, boolean, boolean),
  public.validate_stamp_reward_coupon(text, uuid, text),
  public.preview_barcode_coupon(text, uuid, jsonb, integer, text),
  public.preview_user_coupon(text, uuid, jsonb, integer, text),
  public.kiosk_preflight_checkout(uuid, text, jsonb, integer, integer, integer, integer, text, text, text, text,
                                  text[]),
  public.terminal_preview_discount_group(uuid, text, jsonb, integer, uuid, text, text),
  public.verify_b2b_employee_auth(text, uuid, text)
  to anon, authenticated, service_role;
