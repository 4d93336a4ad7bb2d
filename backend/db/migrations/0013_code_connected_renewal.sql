set role kiosk_owner;

-- Renewal with a staff PIN for terminals connected by a connection code. Such a
-- terminal never told the back end its report device id, so it is not found by
-- it. Instead, a kiosk whose request names the store it expects (X-Store-Id and
-- p_expected_store_id alike) may renew once an owner or manager of that store
-- enters their PIN, provided the store still has a code-connected terminal that
-- is not revoked. The renewal binds the device id, so the next one finds the
-- terminal by it. A device id already bound to a revoked terminal stays refused.

-- Why a terminal unknown by its device id may not renew for the store, or null
-- when it may.
create function private.store_renewal_refusal(p_device_id text, p_device_type text, p_store_id uuid)
returns text
language sql stable
set search_path = pg_catalog, private
as $$
  select case
    when p_store_id is null or p_device_id is null or length(btrim(p_device_id)) not between 1 and 200
      then 'LEGACY_TERMINAL_NOT_FOUND'
    when exists (select 1 from private.terminals t
                  where t.device_id = btrim(p_device_id)
                    and t.device_type = coalesce(nullif(btrim(p_device_type), ''), 'kiosk'))
      then 'LEGACY_TERMINAL_NOT_FOUND'
    when private.request_store_header() is null
      then 'LEGACY_TERMINAL_NOT_FOUND'
    when lower(private.request_store_header()) <> p_store_id::text
      then 'STORE_CONTEXT_MISMATCH'
    when not exists (select 1 from private.terminals t
                      join public.stores s on s.id = t.store_id and s.is_active
                     where t.store_id = p_store_id and t.device_id is null and t.revoked_at is null
                       and t.device_type = coalesce(nullif(btrim(p_device_type), ''), 'kiosk'))
      then 'LEGACY_TERMINAL_NOT_FOUND'
  end
$$;

create function private.renewal_refusal_reply(p_code text) returns jsonb
language sql immutable
set search_path = pg_catalog, private
as $$
  select case p_code
    when 'STORE_CONTEXT_MISMATCH' then
      private.credential_failure(p_code, '복구할 매장 정보가 현재 단말과 일치하지 않습니다.')
    else private.credential_failure('LEGACY_TERMINAL_NOT_FOUND', '이 단말은 기존 연결 자동 복구 대상이 아닙니다.')
  end
$$;

-- The store's code-connected terminal that the renewing kiosk takes over: one
-- without a device id and without a valid token (the kiosk is renewing because
-- its token lapsed or was refused), the most recently seen first. Another kiosk
-- renewing at the same moment skips the locked row. With none left, the kiosk
-- becomes a new terminal of the store.
create function private.bind_renewing_terminal(p_device_id text, p_device_type text, p_store_id uuid)
returns uuid
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_type text := coalesce(nullif(btrim(p_device_type), ''), 'kiosk');
  v_terminal uuid;
begin
  select t.id into v_terminal
    from private.terminals t
   where t.store_id = p_store_id and t.device_id is null and t.revoked_at is null and t.device_type = v_type
     and not exists (select 1 from private.device_order_tokens k
                      where k.terminal_id = t.id and k.revoked_at is null and k.expires_at > now())
   order by t.last_seen_at desc nulls last, t.created_at desc
   limit 1
   for update skip locked;
  if v_terminal is null then
    insert into private.terminals (store_id, device_type, device_id)
    values (p_store_id, v_type, btrim(p_device_id))
    returning id into v_terminal;
  else
    update private.terminals set device_id = btrim(p_device_id) where id = v_terminal;
  end if;
  return v_terminal;
end
$$;

-- Whom a renewal is for: the terminal found by its bound device id, not
-- revoked, of an active store that the request does not contradict (neither
-- p_expected_store_id nor the X-Store-Id header names another store), or why
-- it is refused.
create function private.renewal_target(p_device_id text, p_device_type text, p_expected_store_id uuid,
                                       out terminal_id uuid, out store_id uuid, out refusal text)
language plpgsql stable
set search_path = pg_catalog, private
as $$
declare
  v_terminal private.terminals;
  v_header text := lower(private.request_store_header());
begin
  if private.valid_device_id(p_device_id) then
    v_terminal := private.find_upgrade_terminal(p_device_id, p_device_type);
  end if;
  if v_terminal.id is null then
    refusal := 'LEGACY_TERMINAL_NOT_FOUND';
  elsif (p_expected_store_id is not null and p_expected_store_id <> v_terminal.store_id)
        or (v_header is not null and v_header <> v_terminal.store_id::text) then
    refusal := 'STORE_CONTEXT_MISMATCH';
  else
    terminal_id := v_terminal.id;
    store_id := v_terminal.store_id;
  end if;
end
$$;
