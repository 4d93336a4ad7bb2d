set role kiosk_owner;

-- Row changes wait in this queue; the notification carries only the id, so a
-- wide row never hits the notification size limit. The gateway reads each id
-- in commit order and prunes old rows.
create table realtime.changes (
  id bigserial primary key,
  schema_name text not null,
  table_name text not null,
  change_type text not null,
  record jsonb,
  old_record jsonb,
  commit_timestamp timestamptz not null default clock_timestamp()
);

grant select, delete on realtime.changes to kiosk_gateway;

-- The change queue keeps the whole old row, so that the feed checks a deletion
-- or an update against the row as it was. What it sends of the old row (the
-- whole row only for tables with full replica identity, as the hosted feed
-- does) is the gateway's to cut.
create function realtime.capture_change() returns trigger
language plpgsql security definer
set search_path = pg_catalog, realtime
as $$
declare
  v_id bigint;
begin
  insert into realtime.changes (schema_name, table_name, change_type, record, old_record)
  values (tg_table_schema, tg_table_name, tg_op,
          case when tg_op <> 'DELETE' then to_jsonb(new) end,
          case when tg_op <> 'INSERT' then to_jsonb(old) end)
  returning id into v_id;
  perform pg_notify('kiosk_realtime', v_id::text);
  return null;
end
$$;

create function realtime.publish_table(p_table regclass) returns void
language plpgsql
set search_path = pg_catalog
as $$
begin
  execute format('drop trigger if exists realtime_publish on %s', p_table);
  execute format('create trigger realtime_publish after insert or update or delete on %s '
                 'for each row execute function realtime.capture_change()', p_table);
end
$$;

-- Store-scoped tables whose deletions the kiosk filters by store_id need the
-- whole old row.
alter table public.store_daily_closings replica identity full;
alter table public.store_menu_status replica identity full;
alter table public.store_menu_prices replica identity full;
alter table public.store_option_choice_prices replica identity full;
alter table public.store_option_choice_status replica identity full;
alter table public.store_menu_takeout_prices replica identity full;
alter table public.store_menu_category_orders replica identity full;

select realtime.publish_table(t) from unnest(array[
  'public.stores', 'public.store_daily_closings', 'public.display_banners',
  'public.menus', 'public.menu_categories', 'public.option_groups',
  'public.menu_category_mappings', 'public.store_menu_status', 'public.store_menu_prices',
  'public.store_option_choice_prices', 'public.store_option_choice_status',
  'public.store_menu_takeout_prices', 'public.store_menu_category_orders',
  'public.orders', 'public.staff_calls'
]::regclass[]) as t;
