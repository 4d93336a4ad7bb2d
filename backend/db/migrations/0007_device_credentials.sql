set role kiosk_owner;

-- Checks a device order token for a store-bound call and answers the terminal
-- it belongs to. A malformed, unknown, expired or revoked token, or one of a
-- revoked terminal, is VALID_PAIRED_DEVICE_REQUIRED; a valid token of another
-- store (or a request whose X-Store-Id names another store) is
-- STORE_CONTEXT_MISMATCH.
create function private.require_paired_device(p_store_id uuid, p_token text, p_device_type text default 'kiosk')
returns uuid
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid;
  v_store uuid;
  v_type text;
  v_seen timestamptz;
  v_header text;
begin
  if p_token is null or p_token !~ '^[0-9A-Fa-f]{64}$' then
    perform private.raise_device_rejected('VALID_PAIRED_DEVICE_REQUIRED');
  end if;
  select t.terminal_id, t.store_id, t.device_type, d.last_seen_at
    into v_terminal, v_store, v_type, v_seen
    from private.device_order_tokens t
    join private.terminals d on d.id = t.terminal_id
   where t.token_hash = private.hash_secret(lower(p_token))
     and t.revoked_at is null
     and t.expires_at > now()
     and d.revoked_at is null;
  if not found or (p_device_type is not null and v_type <> p_device_type) then
    perform private.raise_device_rejected('VALID_PAIRED_DEVICE_REQUIRED');
  end if;
  v_header := private.request_store_header();
  if p_store_id is null or v_store <> p_store_id
     or (v_header is not null and lower(v_header) <> v_store::text) then
    perform private.raise_device_rejected('STORE_CONTEXT_MISMATCH');
  end if;
  -- Written at most once a minute so that busy terminals do not turn every
  -- read-only call into a row update.
  if v_seen is null or v_seen < now() - interval '1 minute' then
    update private.terminals set last_seen_at = now() where id = v_terminal;
  end if;
  return v_terminal;
end
$$;

create function private.issue_device_token(p_terminal uuid, p_via text) returns jsonb
language plpgsql
set search_path = pg_catalog, private, extensions
as $$
declare
  v_terminal private.terminals%rowtype;
  v_token text := encode(extensions.gen_random_bytes(32), 'hex');
  v_expires timestamptz := now() + (private.setting_row()).device_token_ttl;
  v_store_name text;
begin
  select * into strict v_terminal from private.terminals where id = p_terminal;
  select name into strict v_store_name from public.stores where id = v_terminal.store_id;
  insert into private.device_order_tokens (token_hash, terminal_id, store_id, device_type, issued_via, expires_at)
  values (private.hash_secret(v_token), v_terminal.id, v_terminal.store_id, v_terminal.device_type, p_via, v_expires);
  return jsonb_build_object(
    'success', true,
    'device_type', v_terminal.device_type,
    'store_id', v_terminal.store_id,
    'store_name', v_store_name,
    'device_order_token', v_token,
    'device_order_token_expires_at', v_expires);
end
$$;

create function private.credential_failure(p_code text, p_message text) returns jsonb
language sql immutable
as $$ select jsonb_build_object('success', false, 'error_code', p_code, 'error', p_message) $$;

-- The answer to a refused check. A capped caller learns nothing about the PIN
-- it sent, only that it must wait.
create function private.pin_failure(p_outcome text) returns jsonb
language sql stable
set search_path = pg_catalog, private
as $$
  select case p_outcome
    when 'locked' then private.credential_failure('STAFF_PIN_LOCKED',
      format('PIN 입력 오류가 반복되어 잠시 잠겼습니다. %s분 후 다시 시도해 주세요.',
             ceil(extract(epoch from (private.setting_row()).pin_lockout) / 60)::integer))
    when 'limited' then private.credential_failure('STAFF_PIN_RATE_LIMITED',
      'PIN 입력 시도가 너무 많습니다. 잠시 후 다시 시도해 주세요.')
    else private.credential_failure('STAFF_PIN_MISMATCH', 'PIN 번호가 일치하지 않습니다.')
  end
$$;

-- The redemption without a ceiling of its own: the procedure the kiosk calls
-- decides who waits.
create function private.redeem_connection_code(p_token text) returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_code text := regexp_replace(upper(btrim(coalesce(p_token, ''))), '^PNV-?', '');
  v_row private.connection_codes%rowtype;
  v_refusal text;
  v_terminal uuid;
begin
  if v_code ~ '^[A-Z0-9]{6}$' then
    select * into v_row from private.connection_codes
     where code_hash = private.hash_secret(v_code) for update;
  end if;
  v_refusal := case
    when v_row.code_hash is null then 'INVALID_CONNECTION_CODE'
    when v_row.used_at is not null then 'CONNECTION_CODE_ALREADY_USED'
    when v_row.expires_at <= now() then 'CONNECTION_CODE_EXPIRED'
    when not exists (select 1 from public.stores where id = v_row.store_id and is_active) then 'STORE_UNAVAILABLE'
  end;
  if v_refusal is not null then
    delete from private.connection_code_failures
     where failed_at <= now() - (private.setting_row()).code_attempt_window;
    insert into private.connection_code_failures default values;
    return private.credential_failure(v_refusal, case v_refusal
      when 'INVALID_CONNECTION_CODE' then '연결 코드가 올바르지 않습니다. 코드를 확인해 주세요.'
      when 'CONNECTION_CODE_ALREADY_USED' then '이미 사용된 연결 코드입니다. 관리자에게 새 코드를 요청해 주세요.'
      when 'CONNECTION_CODE_EXPIRED' then '만료된 연결 코드입니다. 관리자에게 새 코드를 요청해 주세요.'
      else '연결할 수 없는 매장입니다. 관리자에게 문의해 주세요.'
    end);
  end if;

  insert into private.terminals (store_id, device_type, label)
  values (v_row.store_id, v_row.device_type, v_row.label)
  returning id into v_terminal;
  update private.connection_codes set used_at = now(), used_by_terminal = v_terminal
   where code_hash = v_row.code_hash;
  return private.issue_device_token(v_terminal, 'connection_code');
end
$$;

-- Connection code → device credential. Failed codes are counted per source
-- address, so that one terminal typing wrong codes does not hold back the
-- codes of every other terminal of the chain; the count over all sources is
-- a backstop against a walk of the code space from many addresses, and
-- reached, it holds back only the sources that have failed.
create function public.verify_device_token(p_token text) returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  s private.settings := private.setting_row();
  v_mine integer := private.recent_code_failures(private.request_source());
begin
  -- The count over all sources matters only for an address that has failed.
  if v_mine >= least(s.code_max_failures_per_source,
       case when v_mine >= s.code_max_failures_per_source_over_ceiling
                 and private.recent_code_failures(null) >= s.code_max_failures
            then s.code_max_failures_per_source_over_ceiling end) then
    return private.credential_failure('CONNECTION_CODE_RATE_LIMITED',
      '연결 코드 입력 시도가 너무 많습니다. 잠시 후 다시 시도해 주세요.');
  end if;
  return private.redeem_connection_code(p_token);
end
$$;

create function public.get_store_staff_list(p_store_id uuid, p_device_order_token text, p_device_type text default 'kiosk')
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, p_device_type);
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', s.id, 'name', s.name, 'role', s.role,
                                        'avatar', s.avatar, 'is_active', s.is_active)
                     order by s.sort_order, s.name)
      from private.staff s where s.store_id = p_store_id), '[]'::jsonb);
end
$$;

-- The terminal a renewal may be for: the one bound to the device id, not
-- revoked, of an active store.
create function private.find_upgrade_terminal(p_device_id text, p_device_type text) returns private.terminals
language sql stable
set search_path = pg_catalog, private
as $$
  select t.* from private.terminals t
   where t.device_id = btrim(p_device_id)
     and t.device_type = coalesce(nullif(btrim(p_device_type), ''), 'kiosk')
     and t.revoked_at is null
     and exists (select 1 from public.stores s where s.id = t.store_id and s.is_active)
$$;

-- The refusal a renewing kiosk is shown: a store it does not belong to, or
-- (for every other reason alike) a terminal that cannot renew.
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

-- Whom a renewal is for: the terminal found by its bound device id, not
-- revoked, of an active store that the request does not contradict (neither
-- p_expected_store_id nor the X-Store-Id header names another store), or why
-- it is refused. There is no road by the store alone (for a kiosk that told
-- no device id): it would let anyone who knew a store id guess its
-- managers' PINs.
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

-- Before a renewal, the kiosk asks whether its terminal can be renewed and by
-- whom: only the store's owners and managers are shown, and only to a terminal
-- the renewal would accept.
create function public.get_legacy_terminal_upgrade_hint(p_device_id text, p_device_type text default 'kiosk',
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

-- A staff member's PIN renews the credential of a terminal known by its device
-- id. Nothing is checked, and nothing written, for a terminal that is not
-- found; from there on every refusal and the renewal are logged. The new
-- credential ends every earlier one of the terminal.
create function public.upgrade_legacy_terminal_with_staff_pin(p_device_id text, p_device_type text,
                                                              p_staff_id uuid, p_pin text,
                                                              p_expected_store_id uuid default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_target record;
  v_outcome text;
  v_refusal jsonb;
  v_revoked integer;
  v_reply jsonb;
begin
  v_target := private.renewal_target(p_device_id, p_device_type, p_expected_store_id);
  if v_target.refusal is not null then
    return private.renewal_refusal_reply(v_target.refusal);
  end if;
  perform 1 from private.terminals where id = v_target.terminal_id for update;
  if not exists (select 1 from private.staff s
                  where s.id = p_staff_id and s.store_id = v_target.store_id
                    and s.is_active and s.role in ('owner', 'manager')) then
    v_refusal := private.credential_failure('STAFF_NOT_AUTHORIZED', '기존 연결 복구를 승인할 수 있는 직원이 아닙니다.');
  else
    v_outcome := private.check_staff_pin(p_staff_id, p_pin, v_target.store_id, v_target.terminal_id, 'renewal');
    if v_outcome <> 'ok' then
      v_refusal := private.pin_failure(v_outcome);
    end if;
  end if;
  if v_refusal is not null then
    perform private.record_pin_event(v_target.store_id, v_target.terminal_id, p_device_id, p_staff_id,
                                     'renewal_refused', v_refusal ->> 'error_code');
    return v_refusal;
  end if;
  update private.device_order_tokens set revoked_at = now()
   where terminal_id = v_target.terminal_id and revoked_at is null;
  get diagnostics v_revoked = row_count;
  v_reply := private.issue_device_token(v_target.terminal_id, 'staff_pin');
  perform private.record_pin_event(v_target.store_id, v_target.terminal_id, p_device_id, p_staff_id,
                                   'terminal_renewed', 'done',
                                   jsonb_build_object('revoked_tokens', v_revoked,
                                                      'expires_at', v_reply -> 'device_order_token_expires_at'));
  return v_reply;
end
$$;

grant execute on function public.verify_device_token(text),
  public.get_store_staff_list(uuid, text, text),
  public.get_legacy_terminal_upgrade_hint(text, text, uuid),
  public.upgrade_legacy_terminal_with_staff_pin(text, text, uuid, text, uuid)
  to anon, authenticated, service_role;
