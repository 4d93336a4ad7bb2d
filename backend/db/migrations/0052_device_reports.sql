set role kiosk_owner;

-- Head office's inventory of its terminals: the application version and the
-- machine's state each device last reported, keyed by the device's report id.

create table private.device_reports (
  store_id uuid not null references public.stores (id) on delete cascade,
  device_type text not null,
  device_id text not null,
  terminal_id uuid references private.terminals (id) on delete set null,
  store_name text,
  app_version text,
  version_reported_at timestamptz,
  version_via text,
  system jsonb,
  system_reported_at timestamptz,
  primary key (store_id, device_type, device_id)
);

create function private.report_text_valid(p_value text, p_max integer) returns boolean
language sql immutable
as $$
  select p_value is not null and length(btrim(p_value)) between 1 and p_max
     and p_value !~ '[\x01-\x1f\x7f]'
$$;

create function private.check_device_report(p_device_id text, p_app_version text) returns void
language plpgsql
as $$
begin
  if not private.report_text_valid(p_device_id, 200) then
    raise exception using errcode = 'P0001', message = 'INVALID_DEVICE_ID', detail = '단말 식별자가 필요합니다.';
  end if;
  if not private.report_text_valid(p_app_version, 64) then
    raise exception using errcode = 'P0001', message = 'INVALID_APP_VERSION', detail = '앱 버전이 올바르지 않습니다.';
  end if;
end
$$;

create function private.save_version_report(p_store_id uuid, p_device_type text, p_device_id text,
                                            p_terminal uuid, p_app_version text, p_store_name text, p_via text)
returns jsonb
language sql
set search_path = pg_catalog, private
as $$
  insert into private.device_reports as r (store_id, device_type, device_id, terminal_id, store_name, app_version,
                                           version_reported_at, version_via)
  values (p_store_id, coalesce(nullif(btrim(p_device_type), ''), 'kiosk'), btrim(p_device_id), p_terminal,
          left(nullif(btrim(p_store_name), ''), 200), btrim(p_app_version), now(), p_via)
  on conflict (store_id, device_type, device_id) do update
    set terminal_id = coalesce(excluded.terminal_id, r.terminal_id),
        store_name = coalesce(excluded.store_name, r.store_name),
        app_version = excluded.app_version,
        version_reported_at = excluded.version_reported_at,
        version_via = excluded.version_via;
  select jsonb_build_object('success', true);
$$;

-- The version report of a paired terminal; the procedure the kiosk calls
-- binds the device id first.
create function private.save_device_version_report(p_device_id text, p_store_id uuid, p_device_type text,
                                                  p_app_version text, p_device_order_token text,
                                                  p_store_name text default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid := private.require_paired_device(p_store_id, p_device_order_token,
                                                   coalesce(nullif(btrim(p_device_type), ''), 'kiosk'));
begin
  perform private.check_device_report(p_device_id, p_app_version);
  return private.save_version_report(p_store_id, p_device_type, p_device_id, v_terminal, p_app_version,
                                     p_store_name, 'device_token');
end
$$;

-- The form of kiosks from before device tokens. Without a credential to show,
-- only a terminal the back office registered by this device id for this store
-- may report; anything else would let anyone write the inventory.
create function public.report_device_version(p_device_id text, p_store_id uuid, p_device_type text,
                                             p_app_version text, p_store_name text default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid;
begin
  perform private.check_device_report(p_device_id, p_app_version);
  select t.id into v_terminal from private.terminals t
   where t.store_id = p_store_id and t.device_id = btrim(p_device_id) and t.revoked_at is null
     and t.device_type = coalesce(nullif(btrim(p_device_type), ''), 'kiosk');
  if v_terminal is null then
    return private.credential_failure('DEVICE_NOT_REGISTERED', '이 매장에 등록되지 않은 단말입니다.');
  end if;
  return private.save_version_report(p_store_id, p_device_type, p_device_id, v_terminal, p_app_version,
                                     p_store_name, 'legacy');
end
$$;

-- The system report of a paired terminal, bounded in size; the procedure the
-- kiosk calls binds the device id first.
create function private.save_device_system_report(p_device_id text, p_store_id uuid, p_device_type text,
                                                 p_device_order_token text, p_app_version text, p_system jsonb)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_type text := coalesce(nullif(btrim(p_device_type), ''), 'kiosk');
  v_terminal uuid := private.require_paired_device(p_store_id, p_device_order_token, v_type);
begin
  perform private.check_device_report(p_device_id, p_app_version);
  if jsonb_typeof(p_system) is distinct from 'object' or octet_length(p_system::text) > 65536 then
    raise exception using errcode = 'P0001', message = 'INVALID_SYSTEM_REPORT',
      detail = 'PC 상태 보고 형식이 올바르지 않습니다.';
  end if;
  insert into private.device_reports as r (store_id, device_type, device_id, terminal_id, app_version,
                                           system, system_reported_at)
  values (p_store_id, v_type, btrim(p_device_id), v_terminal, btrim(p_app_version), p_system, now())
  on conflict (store_id, device_type, device_id) do update
    set terminal_id = excluded.terminal_id,
        app_version = excluded.app_version,
        system = excluded.system,
        system_reported_at = excluded.system_reported_at;
  return jsonb_build_object('success', true);
end
$$;

-- The device reports the kiosk calls: the credential is checked and the
-- device id bound to its terminal before the report is saved.
create function public.terminal_report_device_version(p_device_id text, p_store_id uuid, p_device_type text,
                                                      p_app_version text, p_device_order_token text,
                                                      p_store_name text default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.require_paired_device_id(p_store_id, p_device_order_token,
                                           coalesce(nullif(btrim(p_device_type), ''), 'kiosk'), p_device_id);
  return private.save_device_version_report(p_device_id, p_store_id, p_device_type, p_app_version,
                                            p_device_order_token, p_store_name);
end
$$;

create function public.terminal_report_device_system(p_device_id text, p_store_id uuid, p_device_type text,
                                                     p_device_order_token text, p_app_version text, p_system jsonb)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.require_paired_device_id(p_store_id, p_device_order_token,
                                           coalesce(nullif(btrim(p_device_type), ''), 'kiosk'), p_device_id);
  return private.save_device_system_report(p_device_id, p_store_id, p_device_type, p_device_order_token,
                                           p_app_version, p_system);
end
$$;

grant execute on function public.terminal_report_device_version(text, uuid, text, text, text, text),
  public.report_device_version(text, uuid, text, text, text),
  public.terminal_report_device_system(text, uuid, text, text, text, jsonb)
  to anon, authenticated, service_role;
