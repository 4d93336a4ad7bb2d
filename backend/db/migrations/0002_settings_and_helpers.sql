set role kiosk_owner;

-- Tunable rules of the device credentials, kept in one row so an operator can
-- change them without a migration.
create table private.settings (
  id boolean primary key default true check (id),
  connection_code_ttl interval not null default interval '30 minutes',
  device_token_ttl interval not null default interval '90 days',
  pin_max_attempts integer not null default 5 check (pin_max_attempts > 0),
  pin_lockout interval not null default interval '5 minutes',
  code_attempt_window interval not null default interval '5 minutes',
  code_max_failures integer not null default 30 check (code_max_failures > 0)
);
insert into private.settings default values;

create function private.setting_row() returns private.settings
language sql stable
set search_path = pg_catalog, private
as $$ select * from private.settings where id $$;

-- Secrets (tokens, codes) are stored only as SHA-256 digests.
create function private.hash_secret(p_secret text) returns text
language sql immutable strict
set search_path = pg_catalog, extensions
as $$ select encode(extensions.digest(p_secret, 'sha256'), 'hex') $$;

create function private.raise_device_rejected(p_reason text) returns void
language plpgsql
set search_path = pg_catalog
as $$
begin
  if p_reason = 'STORE_CONTEXT_MISMATCH' then
    raise exception using errcode = '42501', message = 'STORE_CONTEXT_MISMATCH',
      detail = '단말 주문 토큰이 요청한 매장과 일치하지 않습니다.';
  end if;
  raise exception using errcode = '42501', message = 'VALID_PAIRED_DEVICE_REQUIRED',
    detail = '페어링된 단말의 유효한 주문 토큰이 필요합니다.';
end
$$;

-- The X-Store-Id header of the request, as the gateway hands it over.
create function private.request_store_header() returns text
language plpgsql stable
set search_path = pg_catalog
as $$
declare
  v_headers text := current_setting('request.headers', true);
begin
  if v_headers is null or v_headers = '' then
    return null;
  end if;
  return nullif(btrim(v_headers::json ->> 'x-store-id'), '');
exception when others then
  return null;
end
$$;
