set role kiosk_owner;

create table public.display_banners (
  id uuid primary key default gen_random_uuid(),
  channel text not null default 'kiosk',
  status text not null default 'draft',
  title text,
  description text,
  media_url text,
  media_type text,
  video_url text,
  image_url text,
  link_url text,
  link_type text,
  position integer,
  start_date text,
  end_date text,
  starts_at timestamptz,
  ends_at timestamptz,
  store_id uuid references public.stores (id) on delete cascade,
  target_stores uuid[] not null default '{}',
  placement text,
  image_fit text,
  created_at timestamptz not null default now()
);
create index display_banners_channel_idx on public.display_banners (channel, status, position);

create table public.store_daily_closings (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  business_date date not null,
  closed_at timestamptz not null default now(),
  opened_at timestamptz,
  notes text,
  closing_snapshot jsonb,
  created_at timestamptz not null default now()
);
create index store_daily_closings_store_idx on public.store_daily_closings (store_id, business_date, closed_at desc);

-- Orders as the kiosk commits them. The commit procedures come later; the
-- pager step already records its bell number here.
create table public.orders (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  client_order_id uuid,
  terminal_id uuid,
  order_number text,
  status text not null default 'pending',
  channel text not null default 'kiosk',
  dining_option text,
  payment_method text,
  total_amount integer not null default 0 check (total_amount >= 0),
  items jsonb not null default '[]'::jsonb,
  language text,
  pager_number integer check (pager_number between 1 and 9999),
  table_number text,
  estimated_minutes integer,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create unique index orders_client_order_idx on public.orders (store_id, client_order_id)
  where client_order_id is not null;
create trigger orders_touch before update on public.orders
  for each row execute function private.touch_updated_at();

create table public.staff_calls (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  terminal_id uuid,
  status text not null default 'pending',
  created_at timestamptz not null default now(),
  acknowledged_at timestamptz
);
create index staff_calls_store_idx on public.staff_calls (store_id, created_at desc);

grant select on public.display_banners, public.store_daily_closings to anon, authenticated, service_role;
-- Orders and staff calls are for the store's own screens, not for the public key.
grant select on public.orders, public.staff_calls to service_role;
