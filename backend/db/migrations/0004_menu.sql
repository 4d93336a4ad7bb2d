set role kiosk_owner;

create table public.menu_categories (
  id text primary key,
  name text not null,
  name_en text,
  name_zh text,
  name_ja text,
  icon text,
  sort_order integer not null default 0,
  is_drink boolean not null default true,
  channel text[] not null default array['kiosk', 'pos', 'app']::text[],
  is_active boolean not null default true,
  is_hidden boolean default false,
  created_at timestamptz not null default now()
);

create table public.option_groups (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  name_en text,
  name_zh text,
  name_ja text,
  type text not null default 'single',
  required boolean not null default false,
  sort_order integer not null default 0,
  choices jsonb not null default '[]'::jsonb,
  created_at timestamptz not null default now()
);

-- store_id null: a menu of the whole chain; otherwise a store's own menu.
-- options: the snapshot of the option groups the menu carries.
create table public.menus (
  id uuid primary key default gen_random_uuid(),
  store_id uuid references public.stores (id) on delete cascade,
  category_id text references public.menu_categories (id),
  name text not null,
  name_en text,
  name_zh text,
  name_ja text,
  description text,
  description_en text,
  description_zh text,
  description_ja text,
  price integer not null check (price >= 0),
  image text,
  image_hot text,
  image_iced text,
  options jsonb not null default '[]'::jsonb,
  nutrition_info jsonb,
  is_popular boolean not null default false,
  is_new boolean not null default false,
  sort_order integer not null default 0,
  temperature_setting text not null default 'both',
  size_category text not null default 'coffee',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index menus_store_idx on public.menus (store_id);
create trigger menus_touch before update on public.menus
  for each row execute function private.touch_updated_at();

create table public.menu_category_mappings (
  id uuid primary key default gen_random_uuid(),
  menu_id uuid not null references public.menus (id) on delete cascade,
  category_id text not null references public.menu_categories (id) on delete cascade,
  unique (menu_id, category_id)
);

create table public.store_menu_status (
  store_id uuid not null references public.stores (id) on delete cascade,
  menu_id uuid not null references public.menus (id) on delete cascade,
  is_sold_out boolean not null default false,
  stock_quantity integer,
  sales_status text default 'on_sale',
  channel_exposure text[],
  is_slow boolean not null default false,
  prep_minutes integer,
  allow_dine_in boolean,
  allow_takeout boolean,
  is_popular_override boolean,
  is_new_override boolean,
  updated_at timestamptz not null default now(),
  primary key (store_id, menu_id)
);

create table public.store_menu_prices (
  store_id uuid not null references public.stores (id) on delete cascade,
  menu_id uuid not null references public.menus (id) on delete cascade,
  sale_price integer check (sale_price >= 0),
  exposed_choices jsonb,
  updated_at timestamptz not null default now(),
  primary key (store_id, menu_id)
);

create table public.store_option_choice_prices (
  store_id uuid not null references public.stores (id) on delete cascade,
  option_group_id uuid not null references public.option_groups (id) on delete cascade,
  choice_id text not null,
  price integer not null,
  updated_at timestamptz not null default now(),
  primary key (store_id, option_group_id, choice_id)
);

-- option_group_id may be missing on rows written before groups had ids; the
-- group is then named by group_key.
create table public.store_option_choice_status (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  option_group_id uuid references public.option_groups (id) on delete cascade,
  group_key text not null,
  choice_id text not null,
  is_sold_out boolean not null default false,
  stock_quantity integer,
  updated_at timestamptz not null default now(),
  unique (store_id, group_key, choice_id)
);

create table public.store_menu_takeout_prices (
  store_id uuid not null references public.stores (id) on delete cascade,
  menu_id uuid not null references public.menus (id) on delete cascade,
  takeout_price integer not null check (takeout_price >= 0),
  updated_at timestamptz not null default now(),
  primary key (store_id, menu_id)
);

create table public.store_menu_category_orders (
  store_id uuid not null references public.stores (id) on delete cascade,
  category_id text not null references public.menu_categories (id) on delete cascade,
  menu_id uuid not null references public.menus (id) on delete cascade,
  channel text not null default 'kiosk',
  sort_order integer not null default 0,
  primary key (store_id, channel, category_id, menu_id)
);

-- Menu boards: price lists shared by a group of stores.
create table public.menu_boards (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  created_at timestamptz not null default now()
);
create table public.menu_board_stores (
  board_id uuid not null references public.menu_boards (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  primary key (board_id, store_id)
);
create table public.menu_board_prices (
  board_id uuid not null references public.menu_boards (id) on delete cascade,
  menu_id uuid not null references public.menus (id) on delete cascade,
  price integer not null check (price >= 0),
  primary key (board_id, menu_id)
);
create table public.menu_board_option_prices (
  board_id uuid not null references public.menu_boards (id) on delete cascade,
  menu_id uuid references public.menus (id) on delete cascade,
  option_group_id uuid not null references public.option_groups (id) on delete cascade,
  choice_id text not null,
  price integer not null
);
create unique index menu_board_option_prices_key on public.menu_board_option_prices
  (board_id, coalesce(menu_id, '00000000-0000-0000-0000-000000000000'::uuid), option_group_id, choice_id);

grant select on public.menu_categories, public.option_groups, public.menus,
  public.menu_category_mappings, public.store_menu_status, public.store_menu_prices,
  public.store_option_choice_prices, public.store_option_choice_status,
  public.store_menu_takeout_prices, public.store_menu_category_orders,
  public.menu_boards, public.menu_board_stores, public.menu_board_prices,
  public.menu_board_option_prices
  to anon, authenticated, service_role;

-- Menu version: one counter for the chain-wide tables and one per store.
-- Every change bumps the counter the kiosk compares.
create table private.menu_versions (
  scope text primary key,
  version bigint not null default 0,
  changed_at timestamptz not null default now()
);
insert into private.menu_versions (scope) values ('global');

create function private.bump_menu_version(p_scope text) returns void
language sql
set search_path = pg_catalog, private
as $$
  insert into private.menu_versions as v (scope, version) values (p_scope, 1)
  on conflict (scope) do update set version = v.version + 1, changed_at = now();
$$;

create function private.bump_global_menu_version() returns trigger
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.bump_menu_version('global');
  return null;
end
$$;

create function private.bump_store_menu_version() returns trigger
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  if tg_op in ('INSERT', 'UPDATE') then
    perform private.bump_menu_version(new.store_id::text);
  end if;
  if tg_op in ('UPDATE', 'DELETE') and (tg_op = 'DELETE' or old.store_id is distinct from new.store_id) then
    perform private.bump_menu_version(old.store_id::text);
  end if;
  return null;
end
$$;

create trigger menu_version after insert or update or delete or truncate on public.menus
  for each statement execute function private.bump_global_menu_version();
create trigger menu_version after insert or update or delete or truncate on public.menu_categories
  for each statement execute function private.bump_global_menu_version();
create trigger menu_version after insert or update or delete or truncate on public.option_groups
  for each statement execute function private.bump_global_menu_version();
create trigger menu_version after insert or update or delete or truncate on public.menu_category_mappings
  for each statement execute function private.bump_global_menu_version();
create trigger menu_version after insert or update or delete or truncate on public.menu_board_prices
  for each statement execute function private.bump_global_menu_version();
create trigger menu_version after insert or update or delete or truncate on public.menu_board_option_prices
  for each statement execute function private.bump_global_menu_version();
create trigger menu_version after insert or update or delete or truncate on public.menu_board_stores
  for each statement execute function private.bump_global_menu_version();

create trigger menu_version after insert or update or delete on public.store_menu_status
  for each row execute function private.bump_store_menu_version();
create trigger menu_version after insert or update or delete on public.store_menu_prices
  for each row execute function private.bump_store_menu_version();
create trigger menu_version after insert or update or delete on public.store_option_choice_prices
  for each row execute function private.bump_store_menu_version();
create trigger menu_version after insert or update or delete on public.store_option_choice_status
  for each row execute function private.bump_store_menu_version();
create trigger menu_version after insert or update or delete on public.store_menu_takeout_prices
  for each row execute function private.bump_store_menu_version();
create trigger menu_version after insert or update or delete on public.store_menu_category_orders
  for each row execute function private.bump_store_menu_version();

-- The store row's category order and size profile shape the menu too.
create function private.bump_menu_version_for_store_row() returns trigger
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  if new.kiosk_category_order is distinct from old.kiosk_category_order
     or new.size_profile is distinct from old.size_profile then
    perform private.bump_menu_version(new.id::text);
  end if;
  return null;
end
$$;
create trigger menu_version after update on public.stores
  for each row execute function private.bump_menu_version_for_store_row();
