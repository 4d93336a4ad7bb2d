set role kiosk_owner;

create table public.stores (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  address text,
  road_address text,
  detail_address text,
  phone text,
  biz_number text,
  owner_name text,
  wifi_ssid text,
  wifi_password text,
  is_open boolean default true,
  is_active boolean not null default true,
  require_employee_number boolean not null default false,
  kiosk_idle_slides_only boolean not null default false,
  kiosk_idle_slide_seconds numeric default 10,
  order_mode text not null default 'default',
  kiosk_pager_enabled boolean not null default false,
  kiosk_order_wait_minutes integer default 10,
  wechat_pay_enabled boolean not null default false,
  payment_method_config jsonb,
  kiosk_category_order jsonb not null default '[]'::jsonb,
  size_profile text not null default 'franchise_ml',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

-- A terminal of a store: a kiosk or another device. device_id is the report
-- device id a terminal sends about itself; terminals paired before device
-- tokens existed are known only by it.
create table private.terminals (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  device_type text not null default 'kiosk',
  device_id text,
  label text,
  created_at timestamptz not null default now(),
  last_seen_at timestamptz,
  revoked_at timestamptz
);
create unique index terminals_device_idx on private.terminals (device_type, device_id)
  where device_id is not null;

create table private.device_order_tokens (
  token_hash text primary key,
  terminal_id uuid not null references private.terminals (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  device_type text not null,
  issued_via text not null check (issued_via in ('connection_code', 'staff_pin')),
  issued_at timestamptz not null default now(),
  expires_at timestamptz not null,
  revoked_at timestamptz
);
create index device_order_tokens_terminal_idx on private.device_order_tokens (terminal_id);

create table private.connection_codes (
  code_hash text primary key,
  store_id uuid not null references public.stores (id) on delete cascade,
  device_type text not null default 'kiosk',
  label text,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null,
  used_at timestamptz,
  used_by_terminal uuid references private.terminals (id) on delete set null
);

-- Failed connection-code attempts, for the sliding-window limit that keeps the
-- six-character code space from being walked.
create table private.connection_code_failures (
  id bigserial primary key,
  failed_at timestamptz not null default now()
);
create index connection_code_failures_at_idx on private.connection_code_failures (failed_at);

create table private.staff (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  name text not null,
  role text not null default 'staff',
  avatar text,
  is_active boolean not null default true,
  pin_hash text not null,
  failed_pin_attempts integer not null default 0,
  pin_locked_until timestamptz,
  sort_order integer not null default 0,
  created_at timestamptz not null default now()
);
create index staff_store_idx on private.staff (store_id, sort_order);

-- The point-of-sale terminal's LAN address as it last reported it.
create table private.store_pos_terminals (
  store_id uuid primary key references public.stores (id) on delete cascade,
  lan_address text not null,
  reported_at timestamptz not null default now()
);

grant select on public.stores to anon, authenticated, service_role;

create function private.touch_updated_at() returns trigger
language plpgsql
set search_path = pg_catalog
as $$
begin
  new.updated_at := now();
  return new;
end
$$;
create trigger stores_touch before update on public.stores
  for each row execute function private.touch_updated_at();
