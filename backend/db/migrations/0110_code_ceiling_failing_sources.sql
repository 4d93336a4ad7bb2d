set role kiosk_owner;

-- The chain-wide ceiling of failed connection codes is a backstop against a
-- walk of the code space from many addresses. Reached, it used to refuse every
-- code, so twenty addresses typing wrong codes kept a new kiosk with a valid
-- code from connecting anywhere in the chain. Now the ceiling holds back only
-- the sources that fail: while the chain is over it, an address that has made
-- a few failed attempts in the window waits, and an address that has not
-- failed is served.

alter table private.settings
  add column code_max_failures_per_source_over_ceiling integer not null default 3
    check (code_max_failures_per_source_over_ceiling > 0);
comment on column private.settings.code_max_failures is
  'failed connection codes within the window over all sources, past which failing sources wait sooner (the backstop)';
comment on column private.settings.code_max_failures_per_source_over_ceiling is
  'failed connection codes within the window from one source address, after which its codes wait while the chain is over code_max_failures';

-- Failed codes within the window, of one source or (null) of all.
create function private.recent_code_failures(p_source text) returns integer
language sql stable
set search_path = pg_catalog, private
as $$
  select count(*)::integer from private.connection_code_failures
   where (p_source is null or source = p_source)
     and failed_at > now() - (private.setting_row()).code_attempt_window
$$;

-- The redemption without a ceiling of its own: the procedure the kiosk calls
-- decides who waits.
create or replace function private.redeem_connection_code(p_token text) returns jsonb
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

create or replace function public.verify_device_token(p_token text) returns jsonb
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
