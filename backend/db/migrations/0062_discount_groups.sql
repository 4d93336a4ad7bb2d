set role kiosk_owner;

-- Discount groups: the chain's arrangements with a group of people (the staff
-- of a partner company, typically). Each member holds a code (an employee
-- number or a barcode) that grants a discount, limited per day when the code
-- or its group says so. A preview quotes the discount and hands out a
-- short-lived authorisation; after the order is committed the kiosk records
-- the codes it used with those authorisations, once per order and code.

alter table private.settings
  add column discount_group_authorization_ttl interval not null default interval '15 minutes';

create table private.discount_groups (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  description text,
  icon_emoji text,
  icon_image_url text,
  -- "barcode": codes are scanned or typed letters and digits; "number": digits.
  auth_method text not null default 'number' check (auth_method in ('number', 'barcode')),
  discount_type text not null check (discount_type in ('fixed', 'percent')),
  discount_value integer not null check (discount_value >= 0),
  applicable_menu_ids uuid[] not null default '{}',
  -- Empty: every store of the chain.
  store_ids uuid[] not null default '{}',
  -- Won per code and business day, unless the code has a limit of its own.
  daily_limit integer check (daily_limit > 0),
  partner_company_id uuid,
  sort_order integer not null default 0,
  is_active boolean not null default true,
  starts_at timestamptz,
  ends_at timestamptz,
  created_at timestamptz not null default now()
);

create table private.discount_group_codes (
  id uuid primary key default gen_random_uuid(),
  group_id uuid not null references private.discount_groups (id) on delete cascade,
  code text not null check (code = upper(btrim(code)) and code <> ''),
  holder_name text,
  daily_limit integer check (daily_limit > 0),
  is_active boolean not null default true,
  created_at timestamptz not null default now(),
  unique (group_id, code)
);

-- A quoted discount, valid for one use by the terminal it was given to.
create table private.discount_group_authorizations (
  id uuid primary key default gen_random_uuid(),
  token_hash text not null unique,
  group_id uuid not null references private.discount_groups (id) on delete cascade,
  code_id uuid not null references private.discount_group_codes (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  terminal_id uuid not null,
  amount integer not null check (amount > 0),
  expires_at timestamptz not null,
  created_at timestamptz not null default now(),
  used_order_id uuid,
  used_at timestamptz
);
create index discount_group_authorizations_expiry_idx on private.discount_group_authorizations (expires_at);

create table private.discount_group_redemptions (
  id uuid primary key default gen_random_uuid(),
  group_id uuid not null references private.discount_groups (id) on delete cascade,
  code_id uuid not null references private.discount_group_codes (id) on delete cascade,
  order_id uuid not null references public.orders (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  terminal_id uuid not null,
  authorization_id uuid not null unique references private.discount_group_authorizations (id),
  amount integer not null check (amount > 0),
  business_date date not null,
  created_at timestamptz not null default now(),
  unique (order_id, code_id)
);
create index discount_group_redemptions_day_idx on private.discount_group_redemptions (code_id, business_date);

-- The order's booked discounts learn the group's share.
alter table public.order_discounts drop constraint order_discounts_kind_check;
alter table public.order_discounts add constraint order_discounts_kind_check
  check (kind in ('stamp_coupon', 'user_coupon', 'barcode_coupon', 'gift_voucher', 'discount_group', 'unverified'));

create function private.business_date() returns date
language sql stable
set search_path = pg_catalog
as $$ select (now() at time zone 'Asia/Seoul')::date $$;

create function private.discount_group_used_today(p_code uuid) returns integer
language sql stable
set search_path = pg_catalog, private
as $$
  select coalesce(sum(r.amount), 0)::integer from private.discount_group_redemptions r
   where r.code_id = p_code and r.business_date = private.business_date()
$$;

-- Why the group cannot be used at the store now; null when it can.
create function private.discount_group_refusal(p_group private.discount_groups, p_store uuid) returns text
language sql stable
set search_path = pg_catalog
as $$
  select case
    when not p_group.is_active then 'GROUP_INACTIVE'
    when p_group.starts_at > now() then 'GROUP_NOT_STARTED'
    when p_group.ends_at <= now() then 'GROUP_EXPIRED'
    when cardinality(p_group.store_ids) > 0 and not p_store = any (p_group.store_ids) then 'STORE_NOT_ELIGIBLE'
  end
$$;

create function public.terminal_list_active_discount_groups(p_store_id uuid, p_device_order_token text,
                                                            p_device_type text default 'kiosk')
returns jsonb
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, coalesce(p_device_type, 'kiosk'));
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', g.id, 'name', g.name, 'description', g.description,
                                        'icon_emoji', g.icon_emoji, 'icon_image_url', g.icon_image_url,
                                        'auth_method', g.auth_method, 'daily_limit', g.daily_limit)
                     order by g.sort_order, g.name)
      from private.discount_groups g
     where private.discount_group_refusal(g, p_store_id) is null), '[]'::jsonb);
end
$$;

create function private.terminal_preview_discount_group(p_group_id uuid, p_code text, p_items jsonb,
                                                        p_subtotal integer, p_store_id uuid,
                                                        p_device_order_token text,
                                                        p_device_type text default 'kiosk')
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private, extensions
as $$
declare
  v_terminal uuid := private.require_paired_device(p_store_id, p_device_order_token, coalesce(p_device_type, 'kiosk'));
  v_group private.discount_groups%rowtype;
  v_code private.discount_group_codes%rowtype;
  v_refusal text;
  v_indices jsonb;
  v_sum bigint;
  v_quote integer;
  v_limit integer;
  v_used integer;
  v_token text;
  v_expires timestamptz;
begin
  select * into v_group from private.discount_groups where id = p_group_id;
  if not found then
    return private.preview_refusal('GROUP_NOT_FOUND');
  end if;
  v_refusal := private.discount_group_refusal(v_group, p_store_id);
  if v_refusal is not null then
    return private.preview_refusal(v_refusal);
  end if;
  select * into v_code from private.discount_group_codes
   where group_id = v_group.id and code = upper(btrim(coalesce(p_code, '')));
  if not found then
    return private.preview_refusal('CODE_NOT_FOUND');
  end if;
  if not v_code.is_active then
    return private.preview_refusal('CODE_INACTIVE');
  end if;

  select coalesce(jsonb_agg(l.idx order by l.idx), '[]'::jsonb), coalesce(sum(l.total_price), 0)
    into v_indices, v_sum
    from private.preview_lines(p_items) l
   where l.quantity > 0 and private.coupon_applies_to_menu(null, v_group.applicable_menu_ids, l.menu_id);
  if v_sum = 0 then
    return private.preview_refusal('NO_ELIGIBLE_ITEMS');
  end if;
  v_quote := case v_group.discount_type
    when 'percent' then round(v_sum * least(v_group.discount_value, 100) / 100.0)::integer
    else least(v_group.discount_value, v_sum)::integer
  end;

  v_limit := coalesce(v_code.daily_limit, v_group.daily_limit);
  v_used := private.discount_group_used_today(v_code.id);
  if v_limit is not null then
    if v_used >= v_limit then
      return private.preview_refusal('DAILY_LIMIT_REACHED')
             || jsonb_build_object('daily_limit', v_limit, 'used_today', v_used);
    end if;
    v_quote := least(v_quote, v_limit - v_used);
  end if;
  if v_quote <= 0 then
    return private.preview_refusal('NO_ELIGIBLE_ITEMS');
  end if;

  -- Quotes nobody used are of no interest a day after they ran out.
  delete from private.discount_group_authorizations
   where expires_at < now() - interval '1 day' and used_order_id is null;
  v_token := encode(extensions.gen_random_bytes(24), 'hex');
  v_expires := now() + (private.setting_row()).discount_group_authorization_ttl;
  insert into private.discount_group_authorizations (token_hash, group_id, code_id, store_id, terminal_id, amount,
                                                     expires_at)
  values (private.hash_secret(v_token), v_group.id, v_code.id, p_store_id, v_terminal, v_quote, v_expires);
  return jsonb_build_object('ok', true, 'discount_amount', v_quote, 'group_name', v_group.name,
                            'daily_limit', v_limit, 'used_today', v_used, 'authorization_token', v_token,
                            'authorization_expires_at', v_expires, 'eligible_line_indices', v_indices);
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

-- One refused redemption of a batch: the batch records nothing.
create function private.redemption_reject(p_code text, p_detail text, p_entry text default null) returns void
language plpgsql
set search_path = pg_catalog
as $$
begin
  raise exception using errcode = 'KR002', message = p_code, detail = p_detail, hint = coalesce(p_entry, '');
end
$$;

-- Records the codes a committed order used, each with the authorisation of
-- its preview. The whole batch is recorded or nothing is. A batch sent again
-- for the same order (a retry after a lost reply) answers its entries as
-- duplicates and records nothing twice, even after the authorisations ran
-- out. Every code's daily limit is checked again here under a lock of the
-- code, so orders racing on one code cannot take more than its limit.
create function public.terminal_apply_discount_group_redemptions(p_group_id uuid, p_order_id uuid,
                                                                 p_redemptions jsonb, p_store_id uuid,
                                                                 p_device_order_token text,
                                                                 p_device_type text default 'kiosk')
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid := private.require_paired_device(p_store_id, p_device_order_token, coalesce(p_device_type, 'kiosk'));
  v_order public.orders%rowtype;
  v_entry jsonb;
  v_code_text text;
  v_amount integer;
  v_token text;
  v_code private.discount_group_codes%rowtype;
  v_group private.discount_groups%rowtype;
  v_auth private.discount_group_authorizations%rowtype;
  v_done private.discount_group_redemptions%rowtype;
  v_limit integer;
  v_used integer;
  v_new integer := 0;
  v_repeated integer := 0;
  v_new_sum integer := 0;
  v_unverified integer;
  v_err text;
  v_detail text;
  v_which text;
begin
  if jsonb_typeof(p_redemptions) is distinct from 'array' or jsonb_array_length(p_redemptions) not between 1 and 50
     or exists (select 1 from jsonb_array_elements(p_redemptions) e
                 where jsonb_typeof(e) <> 'object' or private.jsonb_text(e -> 'code') is null
                    or private.jsonb_int(e -> 'redeemed_amount') is null
                    or private.jsonb_text(e -> 'authorization_token') is null) then
    raise exception using errcode = 'P0001', message = 'INVALID_REDEMPTIONS',
      detail = '사용 내역은 code, redeemed_amount, authorization_token 을 가진 1~50건의 배열이어야 합니다.';
  end if;
  if (select count(distinct upper(private.jsonb_text(e -> 'code'))) from jsonb_array_elements(p_redemptions) e)
     <> jsonb_array_length(p_redemptions) then
    raise exception using errcode = 'P0001', message = 'INVALID_REDEMPTIONS', detail = '같은 코드가 두 번 담겼습니다.';
  end if;

  select * into v_order from public.orders where id = p_order_id and store_id = p_store_id for update;
  if not found then
    return jsonb_build_object('success', false, 'error', 'ORDER_NOT_FOUND', 'message', '주문을 찾을 수 없습니다.');
  end if;
  select * into v_group from private.discount_groups where id = p_group_id;
  if not found then
    return jsonb_build_object('success', false, 'error', 'GROUP_NOT_FOUND', 'message', '존재하지 않는 그룹입니다.');
  end if;

  begin
    -- Codes are locked in id order, so batches over the same codes cannot deadlock.
    perform 1 from private.discount_group_codes c
     where c.group_id = p_group_id
       and c.code in (select upper(private.jsonb_text(e -> 'code')) from jsonb_array_elements(p_redemptions) e)
     order by c.id for update;

    for v_entry in select value from jsonb_array_elements(p_redemptions) loop
      v_code_text := upper(private.jsonb_text(v_entry -> 'code'));
      v_amount := private.jsonb_int(v_entry -> 'redeemed_amount');
      v_token := private.jsonb_text(v_entry -> 'authorization_token');
      select * into v_code from private.discount_group_codes where group_id = p_group_id and code = v_code_text;
      if not found then
        perform private.redemption_reject('CODE_NOT_FOUND', '등록된 코드를 찾을 수 없습니다.', v_code_text);
      end if;

      select * into v_done from private.discount_group_redemptions where order_id = p_order_id and code_id = v_code.id;
      if found then
        if v_done.amount <> v_amount then
          perform private.redemption_reject('REDEMPTION_CONFLICT',
            '이 주문에 같은 코드가 다른 금액으로 이미 기록되었습니다.', v_code_text);
        end if;
        v_repeated := v_repeated + 1;
        continue;
      end if;

      select * into v_auth from private.discount_group_authorizations
       where token_hash = private.hash_secret(v_token) for update;
      if not found or v_auth.code_id <> v_code.id or v_auth.store_id <> p_store_id
         or v_auth.terminal_id <> v_terminal then
        perform private.redemption_reject('DISCOUNT_AUTHORIZATION_INVALID',
          '할인 승인 정보가 이 코드·매장·단말의 것이 아닙니다.', v_code_text);
      end if;
      if v_auth.used_order_id is not null then
        perform private.redemption_reject('DISCOUNT_AUTHORIZATION_USED', '이미 다른 주문에 사용된 할인 승인입니다.',
                                          v_code_text);
      end if;
      if v_auth.expires_at <= now() then
        perform private.redemption_reject('DISCOUNT_AUTHORIZATION_EXPIRED',
          '할인 승인 시간이 지났습니다. 코드를 다시 확인해 주세요.', v_code_text);
      end if;
      if v_amount <= 0 or v_amount > v_auth.amount then
        perform private.redemption_reject('REDEMPTION_AMOUNT_INVALID',
          format('승인된 할인(%s원)을 넘는 금액입니다.', v_auth.amount), v_code_text);
      end if;
      v_limit := coalesce(v_code.daily_limit, v_group.daily_limit);
      v_used := private.discount_group_used_today(v_code.id);
      if v_limit is not null and v_used + v_amount > v_limit then
        perform private.redemption_reject('DAILY_LIMIT_REACHED', '오늘 사용 가능한 한도를 모두 소진했습니다.',
                                          v_code_text);
      end if;

      insert into private.discount_group_redemptions (group_id, code_id, order_id, store_id, terminal_id,
                                                      authorization_id, amount, business_date)
      values (p_group_id, v_code.id, p_order_id, p_store_id, v_terminal, v_auth.id, v_amount,
              private.business_date());
      update private.discount_group_authorizations set used_order_id = p_order_id, used_at = now()
       where id = v_auth.id;
      v_new := v_new + 1;
      v_new_sum := v_new_sum + v_amount;
    end loop;

    -- The order claimed the group's discount as a part no coupon explained.
    if v_new_sum > 0 then
      select coalesce(sum(d.amount), 0) into v_unverified from public.order_discounts d
       where d.order_id = p_order_id and d.kind = 'unverified';
      if v_new_sum > v_unverified then
        perform private.redemption_reject('REDEMPTION_EXCEEDS_ORDER_DISCOUNT',
          format('주문에 남은 할인(%s원)보다 큰 그룹 할인입니다.', v_unverified));
      end if;
      delete from public.order_discounts where order_id = p_order_id and kind = 'unverified';
      if v_unverified > v_new_sum then
        insert into public.order_discounts (order_id, kind, amount) values (p_order_id, 'unverified', v_unverified - v_new_sum);
      end if;
      insert into public.order_discounts (order_id, kind, amount, label)
      values (p_order_id, 'discount_group', v_new_sum, v_group.name);
    end if;
  exception when sqlstate 'KR002' then
    get stacked diagnostics v_err = message_text, v_detail = pg_exception_detail, v_which = pg_exception_hint;
    return jsonb_build_object('success', false, 'error', v_err, 'message', v_detail, 'code', nullif(v_which, ''));
  end;
  return jsonb_build_object('success', true, 'applied', v_new, 'duplicates', v_repeated, 'amount', v_new_sum);
end
$$;

-- Back office (psql, tests and the demo seed).
create function kiosk_admin.add_discount_group(
  p_name text, p_discount_type text, p_discount_value integer, p_codes text[],
  p_auth_method text default 'number', p_daily_limit integer default null, p_description text default null,
  p_icon_emoji text default null, p_store_ids uuid[] default '{}', p_applicable_menu_ids uuid[] default '{}')
returns uuid
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_group uuid;
begin
  insert into private.discount_groups (name, description, icon_emoji, auth_method, discount_type, discount_value,
                                       applicable_menu_ids, store_ids, daily_limit)
  values (p_name, p_description, p_icon_emoji, p_auth_method, p_discount_type, p_discount_value,
          p_applicable_menu_ids, p_store_ids, p_daily_limit)
  returning id into v_group;
  insert into private.discount_group_codes (group_id, code) select v_group, upper(btrim(c)) from unnest(p_codes) c;
  return v_group;
end
$$;

grant execute on function
  public.terminal_list_active_discount_groups(uuid, text, text),
  public.terminal_preview_discount_group(uuid, text, jsonb, integer, uuid, text, text),
  public.terminal_apply_discount_group_redemptions(uuid, uuid, jsonb, uuid, text, text)
  to anon, authenticated, service_role;
