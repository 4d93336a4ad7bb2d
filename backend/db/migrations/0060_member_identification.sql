set role kiosk_owner;

-- How a kiosk finds a stamp member (by phone, member card or the app's
-- barcode token), registers a number it has not seen, records the member's
-- consents and checks a stamp reward coupon. Every call carries the device
-- credential of the store it names.

-- Every consent answer as given, so that what a member agreed to, when and
-- at which store stays known after later changes.
create table private.member_consents (
  id bigserial primary key,
  member_id uuid not null references private.members (id) on delete cascade,
  store_id uuid references public.stores (id) on delete set null,
  terminal_id uuid,
  terms_agreed boolean not null,
  privacy_agreed boolean not null,
  marketing_agreed boolean not null,
  location_agreed boolean not null,
  channel text not null,
  created_at timestamptz not null default now()
);
create index member_consents_member_idx on private.member_consents (member_id, created_at);

alter table private.members add column registered_store_id uuid references public.stores (id) on delete set null;

-- The rotating barcode the app shows for its member card: 32 hexadecimal
-- characters, kept as a digest, valid for a short while.
create table private.member_barcode_tokens (
  token_hash text primary key,
  member_id uuid not null references private.members (id) on delete cascade,
  expires_at timestamptz not null,
  created_at timestamptz not null default now(),
  last_verified_at timestamptz
);
create index member_barcode_tokens_member_idx on private.member_barcode_tokens (member_id);

-- The chain's texts of its terms (consents, policies), read by slug.
create table public.content_pages (
  id uuid primary key default gen_random_uuid(),
  slug text not null unique,
  title text not null default '',
  body text not null default '',
  is_active boolean not null default true,
  updated_at timestamptz not null default now()
);
alter table public.content_pages enable row level security;
create policy active_pages on public.content_pages for select to anon, authenticated using (is_active);
grant select on public.content_pages to anon, authenticated, service_role;

-- A phone number as digits only; null for nothing.
create function private.phone_digits(p_phone text) returns text
language sql immutable
set search_path = pg_catalog
as $$ select nullif(regexp_replace(coalesce(p_phone, ''), '[^0-9]', '', 'g'), '') $$;

create function private.member_summary(p_member private.members, p_store uuid) returns jsonb
language sql stable
set search_path = pg_catalog, private
as $$
  select jsonb_build_object(
    'found', true,
    'user_id', p_member.id,
    'name', p_member.name,
    'phone', p_member.phone,
    'stamp_count', coalesce((select s.stamp_count from private.member_stamps s
                              where s.member_id = p_member.id and s.store_id = p_store), 0),
    'stamp_target', (private.setting_row()).stamp_target,
    'needs_consent', p_member.terms_agreed_at is null or p_member.privacy_agreed_at is null,
    'prepaid_balance', coalesce((select a.balance from private.store_prepaid_accounts a
                                  where a.member_id = p_member.id and a.store_id = p_store), 0))
$$;

create function private.kiosk_lookup_member(p_phone text, p_store_id uuid, p_device_order_token text)
returns jsonb
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
declare
  v_member private.members%rowtype;
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  select * into v_member from private.members where phone = private.phone_digits(p_phone);
  if not found then
    return jsonb_build_object('found', false);
  end if;
  return private.member_summary(v_member, p_store_id);
end
$$;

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

create function private.kiosk_lookup_member_by_barcode(p_barcode text, p_store_id uuid, p_device_order_token text)
returns jsonb
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
declare
  v_member private.members%rowtype;
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  select * into v_member from private.members where card_number = upper(btrim(coalesce(p_barcode, '')));
  if not found then
    return jsonb_build_object('found', false);
  end if;
  return jsonb_build_object('found', true, 'phone', v_member.phone, 'user_id', v_member.id, 'name', v_member.name);
end
$$;

-- A member card is counted with the phone look-ups, as the same key.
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

create function public.kiosk_verify_barcode_token(p_token text, p_store_id uuid, p_device_order_token text)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_token text := lower(btrim(coalesce(p_token, '')));
  v_row private.member_barcode_tokens%rowtype;
  v_member private.members%rowtype;
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  if v_token !~ '^[0-9a-f]{32}$' then
    return jsonb_build_object('success', false, 'error', 'BARCODE_TOKEN_INVALID');
  end if;
  select * into v_row from private.member_barcode_tokens where token_hash = private.hash_secret(v_token);
  if not found then
    return jsonb_build_object('success', false, 'error', 'BARCODE_TOKEN_INVALID');
  end if;
  if v_row.expires_at <= now() then
    return jsonb_build_object('success', false, 'error', 'BARCODE_TOKEN_EXPIRED');
  end if;
  update private.member_barcode_tokens set last_verified_at = now() where token_hash = v_row.token_hash;
  select * into strict v_member from private.members where id = v_row.member_id;
  return jsonb_build_object('success', true, 'member_phone', v_member.phone, 'user_id', v_member.id,
                            'card_id', v_member.card_number, 'user_name', v_member.name,
                            'expires_at', v_row.expires_at);
end
$$;

create function private.membership_failure(p_code text, p_message text) returns jsonb
language sql immutable
as $$ select jsonb_build_object('success', false, 'error', p_code, 'message', p_message) $$;

create function private.record_member_consent(p_member uuid, p_store uuid, p_terminal uuid, p_marketing boolean,
                                              p_location boolean)
returns void
language plpgsql
set search_path = pg_catalog, private
as $$
begin
  update private.members
     set terms_agreed_at = coalesce(terms_agreed_at, now()), privacy_agreed_at = coalesce(privacy_agreed_at, now()),
         marketing_agreed = coalesce(p_marketing, false), location_agreed = coalesce(p_location, false)
   where id = p_member;
  insert into private.member_consents (member_id, store_id, terminal_id, terms_agreed, privacy_agreed,
                                       marketing_agreed, location_agreed, channel)
  values (p_member, p_store, p_terminal, true, true, coalesce(p_marketing, false), coalesce(p_location, false),
          'kiosk');
end
$$;

-- The kiosk sends a consent only after the customer ticked both required
-- terms, so the call itself is the agreement to them.
create function private.kiosk_record_consent(p_phone text, p_store_id uuid, p_device_order_token text,
                                             p_marketing_agreed boolean default false,
                                             p_location_agreed boolean default false)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid := private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  v_member uuid;
begin
  select id into v_member from private.members where phone = private.phone_digits(p_phone) for update;
  if not found then
    return private.membership_failure('MEMBER_NOT_FOUND', '회원 정보를 찾을 수 없습니다.');
  end if;
  perform private.record_member_consent(v_member, p_store_id, v_terminal, p_marketing_agreed, p_location_agreed);
  return jsonb_build_object('success', true, 'message', '동의가 기록되었습니다.');
end
$$;

-- A consent answers whether a number is a member: counted as a look-up that
-- writes.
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

create function private.kiosk_register_walk_in_member(p_phone text, p_store_id uuid, p_device_order_token text,
                                                      p_name text default null,
                                                      p_marketing_agreed boolean default false,
                                                      p_location_agreed boolean default false)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid := private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  v_phone text := private.phone_digits(p_phone);
  v_name text := nullif(btrim(coalesce(p_name, '')), '');
  v_member uuid;
begin
  if v_phone is null or v_phone !~ '^010[0-9]{8}$' then
    return private.membership_failure('INVALID_PHONE', '휴대폰 번호 11자리를 확인해 주세요.');
  end if;
  if length(v_name) > 30 then
    return private.membership_failure('INVALID_NAME', '이름은 30자 이내로 입력해 주세요.');
  end if;
  insert into private.members (phone, name, registered_via, registered_store_id)
  values (v_phone, v_name, 'kiosk', p_store_id)
  on conflict (phone) do nothing
  returning id into v_member;
  if v_member is null then
    return private.membership_failure('ALREADY_REGISTERED', '이미 등록된 번호입니다.');
  end if;
  perform private.record_member_consent(v_member, p_store_id, v_terminal, p_marketing_agreed, p_location_agreed);
  return jsonb_build_object('success', true, 'message', '회원으로 등록되었습니다.', 'user_id', v_member);
end
$$;

-- Registration answers whether a number is a member too: counted as a
-- look-up that writes.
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

-- The menus of the store (the chain's and its own) that earn stamps; a stamp
-- reward coupon pays for one of them.
create function public.terminal_get_stamp_checkout_policy(p_store_id uuid default null,
                                                          p_device_order_token text default null)
returns jsonb
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  return jsonb_build_object(
    'stamp_target', (private.setting_row()).stamp_target,
    'eligible_menu_ids', coalesce((
      select jsonb_agg(m.id order by m.sort_order, m.name)
        from public.menus m
       where (m.store_id is null or m.store_id = p_store_id) and private.is_stamp_eligible(m.id)), '[]'::jsonb));
end
$$;

-- Why a coupon cannot be used now, in the order the customer would want to
-- hear it; null when it can. p_prefix is "BARCODE" or "USER_COUPON"; the
-- minimum order counts only when a subtotal is given.
create function private.coupon_refusal(p_rule private.coupon_rules, p_store uuid, p_prefix text,
                                       p_subtotal integer default null)
returns text
language sql stable
set search_path = pg_catalog, private
as $$
  select case
    when p_rule.status = 'redeemed' then p_prefix || '_REDEEMED'
    when p_rule.status = 'revoked' then p_prefix || '_REVOKED'
    when p_rule.expires_at <= now() then p_prefix || '_EXPIRED'
    when p_prefix = 'USER_COUPON' and p_rule.starts_at > now() then 'USER_COUPON_EXPIRED'
    when p_rule.batch_id is not null and not p_rule.batch_active then 'BATCH_INACTIVE'
    when p_rule.batch_starts_at > now() then 'BATCH_NOT_STARTED'
    when p_rule.batch_ends_at <= now() then 'BATCH_EXPIRED'
    when cardinality(p_rule.store_ids) > 0 and not p_store = any (p_rule.store_ids) then 'STORE_NOT_ELIGIBLE'
    when p_rule.reserved_until > now() then 'COUPON_RESERVED_FOR_PAYMENT'
    when p_subtotal < p_rule.min_order_amount then 'MIN_ORDER_AMOUNT_NOT_MET'
  end
$$;

create function private.coupon_error_message(p_code text) returns text
language sql immutable
set search_path = pg_catalog
as $$
  select case p_code
    when 'USER_COUPON_NOT_FOUND' then '사용 가능한 쿠폰을 찾을 수 없습니다.'
    when 'USER_COUPON_REDEEMED' then '이미 사용된 쿠폰입니다.'
    when 'USER_COUPON_REVOKED' then '사용할 수 없는(회수된) 쿠폰입니다.'
    when 'USER_COUPON_EXPIRED' then '만료된 쿠폰입니다.'
    when 'STORE_NOT_ELIGIBLE' then '이 매장에서 사용할 수 없는 쿠폰입니다.'
    when 'COUPON_RESERVED_FOR_PAYMENT' then '다른 결제에 사용 중인 쿠폰입니다.'
    else '쿠폰 처리에 실패했습니다.'
  end
$$;

-- A member's coupon by the code printed in the app. Only stamp rewards are
-- exchanged this way; other member coupons answer is_stamp_reward false.
create function private.validate_stamp_reward_coupon(p_code text, p_store_id uuid,
                                                     p_device_order_token text default null)
returns jsonb
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
declare
  v_rule private.coupon_rules%rowtype;
  v_refusal text;
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  select * into v_rule from private.coupon_rules r
   where r.code = upper(replace(btrim(coalesce(p_code, '')), '-', '')) and r.kind in ('stamp_reward', 'member');
  if not found then
    return private.membership_failure('USER_COUPON_NOT_FOUND', private.coupon_error_message('USER_COUPON_NOT_FOUND'));
  end if;
  v_refusal := private.coupon_refusal(v_rule, p_store_id, 'USER_COUPON');
  if v_refusal is not null then
    return private.membership_failure(v_refusal, private.coupon_error_message(v_refusal));
  end if;
  return jsonb_build_object('success', true, 'is_stamp_reward', v_rule.kind = 'stamp_reward',
                            'user_coupon_id', v_rule.id, 'coupon_name', v_rule.name,
                            'discount_type', v_rule.discount_type, 'discount_value', v_rule.discount_value,
                            'expires_at', v_rule.expires_at);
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

-- Back office (psql, tests): a barcode token as the app would show it.
create function kiosk_admin.issue_member_barcode_token(p_member uuid, p_ttl interval default interval '5 minutes')
returns text
language plpgsql
set search_path = pg_catalog, private, extensions
as $$
declare
  v_token text := encode(extensions.gen_random_bytes(16), 'hex');
begin
  insert into private.member_barcode_tokens (token_hash, member_id, expires_at)
  values (private.hash_secret(v_token), p_member, now() + p_ttl);
  return v_token;
end
$$;

grant execute on function
  public.kiosk_lookup_member(text, uuid, text),
  public.kiosk_lookup_member_by_barcode(text, uuid, text),
  public.kiosk_verify_barcode_token(text, uuid, text),
  public.kiosk_record_consent(text, uuid, text, boolean, boolean),
  public.kiosk_register_walk_in_member(text, uuid, text, text, boolean, boolean),
  public.terminal_get_stamp_checkout_policy(uuid, text),
  public.validate_stamp_reward_coupon(text, uuid, text)
  to anon, authenticated, service_role;
