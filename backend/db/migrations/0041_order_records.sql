set role kiosk_owner;

-- What an order carries beyond the first table: its amounts, number of the
-- day, member and the reply it was first answered with (a repeated commit of
-- the same client order id answers that reply again).
alter table public.orders
  add column display_number integer,
  add column business_date date,
  add column subtotal integer not null default 0 check (subtotal >= 0),
  add column discount integer not null default 0 check (discount >= 0),
  add column pickup_type text check (pickup_type in ('store', 'takeout')),
  add column member_id uuid,
  add column b2b_company_id text,
  add column order_prefix text,
  add column order_no_base integer,
  add column refund_status text not null default 'none',
  add column commit_reply jsonb;
create index orders_store_day_idx on public.orders (store_id, business_date, display_number);

create table public.order_items (
  id uuid primary key default gen_random_uuid(),
  order_id uuid not null references public.orders (id) on delete cascade,
  line_no integer not null,
  menu_id uuid,
  menu_name text not null,
  quantity integer not null check (quantity > 0),
  unit_price integer not null check (unit_price >= 0),
  total_price integer not null check (total_price >= 0),
  stamp_eligible boolean not null default false,
  applied_coupon_ids uuid[] not null default '{}',
  unique (order_id, line_no)
);

create table public.order_item_options (
  id uuid primary key default gen_random_uuid(),
  order_item_id uuid not null references public.order_items (id) on delete cascade,
  group_id text,
  group_name text,
  choice_id text,
  choice_name text,
  price integer not null default 0
);
create index order_item_options_item_idx on public.order_item_options (order_item_id);

-- How an order was paid. card_info is the terminal's approval evidence and the
-- cash receipts as the kiosk handed them over, without the agent's raw reply,
-- which lives in kicc_raw_response with the history of cancellations.
create table public.payments (
  id uuid primary key default gen_random_uuid(),
  order_id uuid not null references public.orders (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  method text not null,
  amount integer not null check (amount >= 0),
  status text not null default 'paid',
  paid_at timestamptz not null default now(),
  pg_provider text not null,
  approval_no text,
  transaction_id text,
  transaction_date text,
  card_name text,
  card_info jsonb not null default '{}'::jsonb,
  cash_receipts jsonb not null default '[]'::jsonb,
  kicc_raw_response jsonb not null default '{}'::jsonb,
  created_at timestamptz not null default now()
);
create index payments_order_idx on public.payments (order_id);
create index payments_approval_idx on public.payments (store_id, approval_no) where approval_no is not null;

-- Every discount booked on an order. "unverified" is the part of the claimed
-- discount that no coupon or voucher of the order explains (discount groups
-- are applied after the commit and settle it).
create table public.order_discounts (
  id uuid primary key default gen_random_uuid(),
  order_id uuid not null references public.orders (id) on delete cascade,
  kind text not null check (kind in ('stamp_coupon', 'user_coupon', 'barcode_coupon', 'gift_voucher', 'unverified')),
  coupon_id uuid,
  line_no integer,
  amount integer not null check (amount >= 0),
  label text
);
create index order_discounts_order_idx on public.order_discounts (order_id);

-- Gift vouchers redeemed at the broker for an order; the record-only binding
-- at the broker moves a row from pending to applied.
create table private.inumber_redemptions (
  id uuid primary key default gen_random_uuid(),
  order_id uuid not null unique references public.orders (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  coupon_num text not null,
  comp_code text not null,
  coupon_type text not null,
  amount integer not null check (amount > 0),
  brand_auth_code text not null,
  original_auth_code text not null,
  status text not null default 'record_only_pending' check (status in ('record_only_pending', 'record_only_applied')),
  broker_reply jsonb,
  bound_at timestamptz,
  created_at timestamptz not null default now()
);

-- Numbers of the day per store and number range (0: the store's shared range).
create table private.order_number_counters (
  store_id uuid not null references public.stores (id) on delete cascade,
  business_date date not null,
  base integer not null,
  last_number integer not null default 0,
  primary key (store_id, business_date, base)
);

grant select on public.order_items, public.order_item_options, public.payments, public.order_discounts
  to service_role;
