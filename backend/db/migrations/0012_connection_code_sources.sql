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

-- The redemption keeps its body, the backstop included, under a private name;
-- the procedure the kiosk calls puts the limit of the caller's address first.
alter function public.verify_device_token(text) set schema private;
alter function private.verify_device_token(text) rename to redeem_connection_code;
revoke execute on function private.redeem_connection_code(text) from anon, authenticated, service_role;

create function public.verify_device_token(p_token text) returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_settings private.settings := private.setting_row();
  v_failures integer;
begin
  select count(*) into v_failures
    from private.connection_code_failures
   where source = private.request_source() and failed_at > now() - v_settings.code_attempt_window;
  if v_failures >= v_settings.code_max_failures_per_source then
    return private.credential_failure('CONNECTION_CODE_RATE_LIMITED',
      '연결 코드 입력 시도가 너무 많습니다. 잠시 후 다시 시도해 주세요.');
  end if;
  return private.redeem_connection_code(p_token);
end
$$;

grant execute on function public.verify_device_token(text) to anon, authenticated, service_role;
