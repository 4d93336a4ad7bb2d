set role kiosk_owner;

-- The chain's stamp membership, keyed by the customer's mobile number. A member
-- collects stamps and may hold a prepaid balance at each store separately.
create table private.members (
  id uuid primary key default gen_random_uuid(),
  phone text not null unique check (phone ~ '^010[0-9]{7,8}$'),
  name text,
  -- The member card printed in the app: PNV and ten digits.
  card_number text unique check (card_number ~ '^PNV[0-9]{10}$'),
  terms_agreed_at timestamptz,
  privacy_agreed_at timestamptz,
  marketing_agreed boolean not null default false,
  location_agreed boolean not null default false,
  registered_via text not null default 'app',
  created_at timestamptz not null default now()
);

alter table private.settings
  add column stamp_target integer not null default 10 check (stamp_target > 0),
  add column stamp_reward_validity interval not null default interval '90 days';

create table private.member_stamps (
  member_id uuid not null references private.members (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  stamp_count integer not null default 0 check (stamp_count >= 0),
  updated_at timestamptz not null default now(),
  primary key (member_id, store_id)
);

create table private.stamp_ledger (
  id bigserial primary key,
  member_id uuid not null references private.members (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  order_id uuid,
  delta integer not null,
  reason text not null,
  created_at timestamptz not null default now()
);
create index stamp_ledger_member_idx on private.stamp_ledger (member_id, store_id, created_at);

-- Menus earn stamps when their main category is a drink category, unless a
-- row here says otherwise.
create table private.stamp_menu_rules (
  menu_id uuid primary key references public.menus (id) on delete cascade,
  eligible boolean not null
);

create function private.is_stamp_eligible(p_menu_id uuid) returns boolean
language sql stable
set search_path = pg_catalog, private
as $$
  select coalesce(
    (select r.eligible from private.stamp_menu_rules r where r.menu_id = p_menu_id),
    (select c.is_drink from public.menus m join public.menu_categories c on c.id = m.category_id
      where m.id = p_menu_id),
    false)
$$;

-- Money a member paid in advance at one store, spent on that store's orders.
create table private.store_prepaid_accounts (
  member_id uuid not null references private.members (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  balance integer not null default 0 check (balance >= 0),
  updated_at timestamptz not null default now(),
  primary key (member_id, store_id)
);

create table private.store_prepaid_ledger (
  id bigserial primary key,
  member_id uuid not null,
  store_id uuid not null,
  order_id uuid,
  delta integer not null,
  balance_after integer not null,
  reason text not null,
  created_at timestamptz not null default now(),
  foreign key (member_id, store_id) references private.store_prepaid_accounts (member_id, store_id) on delete cascade
);

-- Campaigns of printed or digital barcode coupons.
create table private.coupon_batches (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  discount_type text not null check (discount_type in ('fixed', 'percent', 'free_item')),
  discount_value integer not null default 0 check (discount_value >= 0),
  applicable_menu_ids uuid[] not null default '{}',
  -- Empty: every store of the chain.
  store_ids uuid[] not null default '{}',
  min_order_amount integer not null default 0 check (min_order_amount >= 0),
  is_active boolean not null default true,
  starts_at timestamptz,
  ends_at timestamptz,
  created_at timestamptz not null default now()
);

-- Every coupon a customer can present, used once:
--   stamp_reward  earned with a full stamp card, held by a member (free drink);
--   member        given to a member in the app;
--   barcode       one code of a campaign, held by whoever has it.
-- The discount of a barcode coupon is its campaign's. A reservation holds a
-- coupon for one payment in progress (by its client order id) until it runs out.
create table private.coupons (
  id uuid primary key default gen_random_uuid(),
  kind text not null check (kind in ('stamp_reward', 'member', 'barcode')),
  code text not null unique check (code = upper(code) and code <> ''),
  batch_id uuid references private.coupon_batches (id) on delete restrict,
  member_id uuid references private.members (id) on delete cascade,
  name text,
  discount_type text check (discount_type in ('fixed', 'percent', 'free_item')),
  discount_value integer check (discount_value >= 0),
  applicable_menu_ids uuid[] not null default '{}',
  applicable_scope text check (applicable_scope in ('stamp_drinks')),
  store_ids uuid[] not null default '{}',
  min_order_amount integer not null default 0 check (min_order_amount >= 0),
  status text not null default 'active' check (status in ('active', 'redeemed', 'revoked')),
  issued_at timestamptz not null default now(),
  starts_at timestamptz,
  expires_at timestamptz,
  source_order_id uuid,
  reserved_client_order_id uuid,
  reserved_until timestamptz,
  redeemed_at timestamptz,
  redeemed_order_id uuid,
  redeemed_store_id uuid,
  check ((kind = 'barcode') = (batch_id is not null)),
  check (kind = 'barcode' or (member_id is not null and discount_type is not null and discount_value is not null)),
  check ((status = 'redeemed') = (redeemed_order_id is not null))
);
create index coupons_member_idx on private.coupons (member_id, status);

-- A coupon's rule as one record, the barcode coupon's taken from its campaign.
create view private.coupon_rules as
select c.id, c.kind, c.code, c.member_id, c.status,
       coalesce(c.name, b.name) as name,
       coalesce(b.discount_type, c.discount_type) as discount_type,
       coalesce(b.discount_value, c.discount_value) as discount_value,
       case when b.id is not null then b.applicable_menu_ids else c.applicable_menu_ids end as applicable_menu_ids,
       c.applicable_scope,
       case when b.id is not null then b.store_ids else c.store_ids end as store_ids,
       greatest(c.min_order_amount, coalesce(b.min_order_amount, 0)) as min_order_amount,
       c.starts_at, c.expires_at, c.reserved_client_order_id, c.reserved_until,
       b.id as batch_id, b.is_active as batch_active, b.starts_at as batch_starts_at, b.ends_at as batch_ends_at
  from private.coupons c
  left join private.coupon_batches b on b.id = c.batch_id;

-- The discount of a coupon on one unit of a menu: never more than the unit.
create function private.coupon_unit_discount(p_type text, p_value integer, p_unit_price integer) returns integer
language sql immutable
set search_path = pg_catalog
as $$
  select least(greatest(greatest(coalesce(p_unit_price, 0), 0), 0),
               greatest(case lower(coalesce(nullif(p_type, ''), 'fixed'))
                          when 'percent' then round(greatest(coalesce(p_unit_price, 0), 0)::numeric
                                                    * greatest(coalesce(p_value, 0), 0) / 100)::integer
                          when 'free_item' then greatest(coalesce(p_unit_price, 0), 0)
                          else greatest(coalesce(p_value, 0), 0)
                        end, 0))
$$;

create function private.coupon_applies_to_menu(p_scope text, p_menu_ids uuid[], p_menu_id uuid) returns boolean
language sql stable
set search_path = pg_catalog, private
as $$
  select case
    when p_scope = 'stamp_drinks' then p_menu_id is not null and private.is_stamp_eligible(p_menu_id)
    when coalesce(cardinality(p_menu_ids), 0) = 0 then true
    else p_menu_id is not null and p_menu_id = any (p_menu_ids)
  end
$$;

-- Back-office helpers for psql (and the tests): members, balances, coupons.
create function kiosk_admin.add_member(p_phone text, p_name text default null, p_card_number text default null)
returns uuid
language sql
set search_path = pg_catalog, private
as $$
  insert into private.members (phone, name, card_number, terms_agreed_at, privacy_agreed_at)
  values (p_phone, p_name, p_card_number, now(), now())
  returning id
$$;

create function kiosk_admin.set_stamps(p_member uuid, p_store uuid, p_count integer) returns void
language sql
set search_path = pg_catalog, private
as $$
  insert into private.member_stamps (member_id, store_id, stamp_count) values (p_member, p_store, p_count)
  on conflict (member_id, store_id) do update set stamp_count = excluded.stamp_count, updated_at = now()
$$;

create function kiosk_admin.top_up_prepaid(p_member uuid, p_store uuid, p_amount integer) returns integer
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_balance integer;
begin
  insert into private.store_prepaid_accounts as a (member_id, store_id, balance) values (p_member, p_store, p_amount)
  on conflict (member_id, store_id) do update set balance = a.balance + excluded.balance, updated_at = now()
  returning balance into v_balance;
  insert into private.store_prepaid_ledger (member_id, store_id, delta, balance_after, reason)
  values (p_member, p_store, p_amount, v_balance, 'top_up');
  return v_balance;
end
$$;

create function kiosk_admin.issue_member_coupon(
  p_member uuid, p_code text, p_name text, p_discount_type text, p_discount_value integer,
  p_kind text default 'member', p_applicable_menu_ids uuid[] default '{}', p_expires_at timestamptz default null,
  p_applicable_scope text default null)
returns uuid
language sql
set search_path = pg_catalog, private
as $$
  insert into private.coupons (kind, code, member_id, name, discount_type, discount_value, applicable_menu_ids,
                               applicable_scope, expires_at)
  values (p_kind, upper(p_code), p_member, p_name, p_discount_type, p_discount_value, p_applicable_menu_ids,
          case when p_kind = 'stamp_reward' then coalesce(p_applicable_scope, 'stamp_drinks') else p_applicable_scope end,
          p_expires_at)
  returning id
$$;

create function kiosk_admin.add_coupon_batch(
  p_name text, p_discount_type text, p_discount_value integer, p_codes text[],
  p_applicable_menu_ids uuid[] default '{}', p_min_order_amount integer default 0)
returns uuid
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_batch uuid;
begin
  insert into private.coupon_batches (name, discount_type, discount_value, applicable_menu_ids, min_order_amount)
  values (p_name, p_discount_type, p_discount_value, p_applicable_menu_ids, p_min_order_amount)
  returning id into v_batch;
  insert into private.coupons (kind, code, batch_id) select 'barcode', upper(c), v_batch from unnest(p_codes) c;
  return v_batch;
end
$$;
