-- A counter of schema changes, so the gateway can tell whether its catalogue
-- is stale without reloading it. Event triggers need the superuser, so this
-- file does not switch roles.

create table private.schema_version (
  id boolean primary key default true check (id),
  version bigint not null default 0
);
insert into private.schema_version default values;
alter table private.schema_version owner to kiosk_owner;

create function private.bump_schema_version() returns event_trigger
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v bigint;
begin
  update private.schema_version set version = version + 1 returning version into v;
  perform pg_notify('kiosk_schema', v::text);
end
$$;

create event trigger kiosk_schema_changed on ddl_command_end
  execute function private.bump_schema_version();

grant usage on schema private to kiosk_gateway;
grant select on private.schema_version to kiosk_gateway;
