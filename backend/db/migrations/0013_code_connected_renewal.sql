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

-- Whom a renewal is for: the terminal found by its device id (null on the store
-- road) and its store, or why it is refused.
create function private.renewal_target(p_device_id text, p_device_type text, p_expected_store_id uuid,
                                       out terminal_id uuid, out store_id uuid, out refusal text)
language plpgsql stable
set search_path = pg_catalog, private
as $$
declare
  v_terminal private.terminals;
begin
  if p_device_id is not null and length(btrim(p_device_id)) between 1 and 200 then
    v_terminal := private.find_upgrade_terminal(p_device_id, p_device_type);
  end if;
  if v_terminal.id is null then
    refusal := private.store_renewal_refusal(p_device_id, p_device_type, p_expected_store_id);
    store_id := case when refusal is null then p_expected_store_id end;
  elsif p_expected_store_id is not null and p_expected_store_id <> v_terminal.store_id then
    refusal := 'STORE_CONTEXT_MISMATCH';
  else
    terminal_id := v_terminal.id;
    store_id := v_terminal.store_id;
  end if;
end
$$;

create or replace function public.get_legacy_terminal_upgrade_hint(p_device_id text, p_device_type text default 'kiosk',
                                                                   p_expected_store_id uuid default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_target record;
  v_staff jsonb;
begin
  v_target := private.renewal_target(p_device_id, p_device_type, p_expected_store_id);
  if v_target.refusal is not null then
    return private.renewal_refusal_reply(v_target.refusal) || jsonb_build_object('success', true, 'eligible', false);
  end if;
  select jsonb_agg(jsonb_build_object('id', s.id, 'name', s.name, 'role', s.role) order by s.sort_order, s.name)
    into v_staff
    from private.staff s
   where s.store_id = v_target.store_id and s.is_active and s.role in ('owner', 'manager');
  if v_staff is null then
    return private.credential_failure('NO_UPGRADE_STAFF', '복구를 승인할 매장 책임자가 등록되어 있지 않습니다.')
           || jsonb_build_object('success', true, 'eligible', false);
  end if;
  return jsonb_build_object('success', true, 'eligible', true, 'store_id', v_target.store_id,
                            'store_name', (select name from public.stores where id = v_target.store_id),
                            'staff', v_staff);
end
$$;

create or replace function public.upgrade_legacy_terminal_with_staff_pin(p_device_id text, p_device_type text,
                                                                         p_staff_id uuid, p_pin text,
                                                                         p_expected_store_id uuid default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_target record;
  v_outcome text;
  v_terminal uuid;
begin
  v_target := private.renewal_target(p_device_id, p_device_type, p_expected_store_id);
  if v_target.refusal is not null then
    return private.renewal_refusal_reply(v_target.refusal);
  end if;
  if v_target.terminal_id is not null then
    perform 1 from private.terminals where id = v_target.terminal_id for update;
  end if;
  if not exists (select 1 from private.staff s
                  where s.id = p_staff_id and s.store_id = v_target.store_id
                    and s.is_active and s.role in ('owner', 'manager')) then
    return private.credential_failure('STAFF_NOT_AUTHORIZED', '기존 연결 복구를 승인할 수 있는 직원이 아닙니다.');
  end if;
  v_outcome := private.check_staff_pin(p_staff_id, p_pin);
  if v_outcome <> 'ok' then
    return private.pin_failure(v_outcome);
  end if;
  v_terminal := coalesce(v_target.terminal_id,
                         private.bind_renewing_terminal(p_device_id, p_device_type, v_target.store_id));
  update private.device_order_tokens set revoked_at = now()
   where terminal_id = v_terminal and revoked_at is null;
  return private.issue_device_token(v_terminal, 'staff_pin');
end
$$;
