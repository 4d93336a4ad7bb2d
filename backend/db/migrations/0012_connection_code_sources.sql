set role kiosk_owner;

-- Failed connection codes are counted per source address as the gateway sees
-- it, so that one terminal typing wrong codes does not hold back the codes of
-- every other terminal of the chain. The older count over all sources stays as
-- a backstop against a walk of the code space from many addresses, with a much
-- higher ceiling.

-- The caller's address, as the gateway hands it over; calls from elsewhere
-- (psql) share one source.
create function private.request_source() returns text
language sql stable
set search_path = pg_catalog
as $$ select coalesce(nullif(btrim(current_setting('request.source_address', true)), ''), 'unknown') $$;

alter table private.connection_code_failures add column source text not null default private.request_source();
create index connection_code_failures_source_idx on private.connection_code_failures (source, failed_at);

alter table private.settings
  add column code_max_failures_per_source integer not null default 30 check (code_max_failures_per_source > 0),
  alter column code_max_failures set default 600;
update private.settings set code_max_failures = 600;
comment on column private.settings.code_max_failures is
  'failed connection codes within the window over all sources, after which every code waits (the backstop)';
comment on column private.settings.code_max_failures_per_source is
  'failed connection codes within the window from one source address, after which its codes wait';
