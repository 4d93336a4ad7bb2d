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

-- The procedures a kiosk calls for these look-ups (with their files: member
-- look-ups, consent and stamp rewards, coupon previews, group codes, employee
-- numbers, the pre-flight) check the device and count the attempt with
-- private.take_attempt, then ask their bodies, which live in private under
-- the same name. Their parameters and answers are those of the bodies.
