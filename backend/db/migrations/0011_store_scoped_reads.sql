set role kiosk_owner;

-- Rows of one store are read only by requests that name that store in their
-- X-Store-Id header; a request naming no store reads only the chain's shared
-- rows. The kiosk's table reads carry nothing else (no session, no token), so
-- the header is as far as these reads can be told apart.
--
-- The helpers live in a schema of their own: the policies run them as the
-- requesting role, which must not reach the private schema.
create schema scope authorization kiosk_owner;
revoke all on schema scope from public;
grant usage on schema scope to anon, authenticated, service_role, kiosk_gateway;

-- The store the request names, or null when it names none or no UUID. The
-- gateway always sets request.headers to a JSON object; sessions that set
-- nothing (psql) name no store.
create function scope.request_store_id() returns uuid
language sql stable
as $$
  select case when h ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then h::uuid end
    from (select btrim(nullif(current_setting('request.headers', true), '')::json ->> 'x-store-id') as h) s
$$;

-- The sub-select makes the header an init plan, read once per query and not
-- once per row.
alter table public.stores enable row level security;
create policy stores_of_the_request on public.stores for select to anon, authenticated
  using (id = (select scope.request_store_id()));

do $$
declare
  t text;
begin
  foreach t in array array[
    'store_menu_status', 'store_menu_prices', 'store_option_choice_prices', 'store_option_choice_status',
    'store_menu_takeout_prices', 'store_menu_category_orders', 'store_daily_closings', 'menu_board_stores',
    'orders', 'staff_calls'
  ] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('create policy rows_of_the_request_store on public.%I for select to anon, authenticated '
                   'using (store_id = (select scope.request_store_id()))', t);
  end loop;
end
$$;

-- A menu without a store is the chain's; a store's own menu is that store's.
alter table public.menus enable row level security;
create policy chain_or_request_store on public.menus for select to anon, authenticated
  using (store_id is null or store_id = (select scope.request_store_id()));

alter table public.menu_category_mappings enable row level security;
create policy of_a_visible_menu on public.menu_category_mappings for select to anon, authenticated
  using (exists (select 1 from public.menus m where m.id = menu_id));

-- A banner of one store, one for a list of stores, or one for the whole chain.
alter table public.display_banners enable row level security;
create policy banners_for_the_request_store on public.display_banners for select to anon, authenticated
  using (case
           when store_id is not null then store_id = (select scope.request_store_id())
           when cardinality(target_stores) = 0 then true
           else (select scope.request_store_id()) = any (target_stores)
         end);

-- A menu board and its prices belong to the stores that use the board.
alter table public.menu_boards enable row level security;
create policy boards_of_the_request_store on public.menu_boards for select to anon, authenticated
  using (exists (select 1 from public.menu_board_stores s where s.board_id = menu_boards.id));
alter table public.menu_board_prices enable row level security;
create policy boards_of_the_request_store on public.menu_board_prices for select to anon, authenticated
  using (exists (select 1 from public.menu_board_stores s where s.board_id = menu_board_prices.board_id));
alter table public.menu_board_option_prices enable row level security;
create policy boards_of_the_request_store on public.menu_board_option_prices for select to anon, authenticated
  using (exists (select 1 from public.menu_board_stores s where s.board_id = menu_board_option_prices.board_id));

-- Whether a row (as JSON) would be readable by the current role under the
-- current request's header, by the same policies that decide the table reads.
-- The change feed asks it for every subscriber's store, so a change reaches
-- exactly the subscribers that could have read the row.
create function scope.row_visible(p_table regclass, p_row jsonb) returns boolean
language plpgsql stable
set search_path = pg_catalog
as $$
declare
  v_name text;
  v_secured boolean;
  v_permissive text;
  v_restrictive text;
  v_visible boolean;
begin
  if p_row is null or jsonb_typeof(p_row) <> 'object' then
    return false;
  end if;
  select c.relname, c.relrowsecurity into v_name, v_secured from pg_class c where c.oid = p_table;
  if not found then
    return false;
  end if;
  if not v_secured or (select r.rolbypassrls from pg_roles r where r.rolname = current_user) then
    return true;
  end if;
  select string_agg(format('(%s)', pg_get_expr(p.polqual, p.polrelid)), ' or ') filter (where p.polpermissive),
         string_agg(format('(%s)', pg_get_expr(p.polqual, p.polrelid)), ' and ') filter (where not p.polpermissive)
    into v_permissive, v_restrictive
    from pg_policy p
   where p.polrelid = p_table
     and p.polcmd in ('r', '*')
     and p.polqual is not null
     and (0::oid = any (p.polroles)
          or exists (select 1 from unnest(p.polroles) r where pg_has_role(current_user, r, 'USAGE')));
  if v_permissive is null then
    return false;
  end if;
  -- The policy texts come from the catalogue; the row is a bound parameter.
  -- Aliasing the record as the table lets qualified column names resolve.
  execute format('select exists (select 1 from jsonb_populate_record(null::%s, $1) as %I where (%s) and (%s))',
                 p_table, v_name, v_permissive, coalesce(v_restrictive, 'true'))
    into v_visible using p_row;
  return coalesce(v_visible, false);
end
$$;

grant execute on function scope.request_store_id(), scope.row_visible(regclass, jsonb)
  to anon, authenticated, service_role;

-- The form older kiosks call, before device tokens existed, takes no token:
-- it answers only the address, which every terminal on the store's network
-- can see anyway, and only to a request that names the store it asks about.
create function public.get_pos_lan_address(p_store_id uuid) returns text
language sql stable security definer
set search_path = pg_catalog, private
as $$
  select coalesce((select lan_address from private.store_pos_terminals
                    where store_id = p_store_id and store_id = scope.request_store_id()), '')
$$;

grant execute on function public.get_pos_lan_address(uuid) to anon, authenticated, service_role;
