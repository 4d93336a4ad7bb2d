set role kiosk_owner;

-- The ids of the chain's stores, for the change feed: a channel or a
-- broadcast may name only a store that exists, so a socket cannot make the
-- feed check a row for thousands of made-up stores.
create function realtime.store_ids() returns setof uuid
language sql stable security definer
set search_path = pg_catalog
as $$ select s.id from public.stores s $$;

revoke execute on function realtime.store_ids() from public;
grant execute on function realtime.store_ids() to kiosk_gateway;
