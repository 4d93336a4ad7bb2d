set role kiosk_owner;

-- Renewal with a staff PIN is open only to a terminal the back end already
-- knows by its report device id: one registered by the back office, or one
-- that reported the id while its device order token was valid. A caller with
-- neither (anyone holding the publishable key and a store id) is shown no
-- staff and has no PIN checked. Wrong PINs are counted where they were typed:
-- on a paired terminal, or from one source address on the renewal road, so
-- that guesses from a stranger never lock a staff member out of the store's
-- paired kiosks. On top of the lock of one staff member, the guesses of one
-- terminal, of one source address and against one store are capped over a
-- longer window. Refused checks and every renewal go to private.staff_actions.

alter table private.settings
  add column pin_failure_window interval not null default interval '1 hour'
    check (pin_failure_window > interval '0'),
  add column pin_max_failures_per_terminal integer not null default 20
    check (pin_max_failures_per_terminal > 0),
  add column renewal_pin_max_failures_per_source integer not null default 10
    check (renewal_pin_max_failures_per_source > 0),
  add column renewal_pin_max_failures_per_store integer not null default 20
    check (renewal_pin_max_failures_per_store > 0);
comment on column private.settings.pin_max_attempts is
  'wrong PINs in a row for one staff member at one place (a paired terminal, or a source address on the renewal road) before that place is locked for pin_lockout';
comment on column private.settings.pin_failure_window is
  'the window of the caps below';
comment on column private.settings.pin_max_failures_per_terminal is
  'wrong PINs from one paired terminal within the window, over all staff, after which its PIN checks wait';
comment on column private.settings.renewal_pin_max_failures_per_source is
  'wrong renewal PINs from one source address within the window, after which its renewals wait';
comment on column private.settings.renewal_pin_max_failures_per_store is
  'wrong renewal PINs against one store within the window from all sources, after which its renewals wait';

-- The lock of one staff member at one place replaces the lock on the staff row,
-- which any caller could set for the whole chain.
alter table private.staff drop column failed_pin_attempts, drop column pin_locked_until;

create table private.pin_locks (
  staff_id uuid not null references private.staff (id) on delete cascade,
  place text not null,
  failed integer not null default 0,
  last_failed_at timestamptz,
  locked_until timestamptz,
  primary key (staff_id, place)
);

-- Wrong PINs, for the caps over the window. road is 'kiosk' (a paired
-- terminal's check) or 'renewal'.
create table private.pin_failures (
  id bigserial primary key,
  at timestamptz not null default now(),
  road text not null check (road in ('kiosk', 'renewal')),
  store_id uuid not null,
  staff_id uuid not null,
  terminal_id uuid,
  source text not null
);
create index pin_failures_terminal_idx on private.pin_failures (terminal_id, at) where road = 'kiosk';
create index pin_failures_source_idx on private.pin_failures (source, at) where road = 'renewal';
create index pin_failures_store_idx on private.pin_failures (store_id, at) where road = 'renewal';
create index pin_failures_at_idx on private.pin_failures (at);

alter table private.staff_actions add column source text;
alter table private.staff_actions alter column source set default private.request_source();

drop function private.check_staff_pin(uuid, text);

-- The PIN check with its limits, on the road of a paired terminal ('kiosk',
-- p_terminal its terminal) or on the renewal road ('renewal', the caller's
-- source address). Answers 'ok', 'wrong', 'locked' or 'limited'; nothing is
-- compared once a cap is reached. The counters are written either way, so
-- callers must answer rather than raise.
create function private.check_staff_pin(p_staff_id uuid, p_pin text, p_store_id uuid, p_terminal uuid, p_road text)
returns text
language plpgsql
set search_path = pg_catalog, private, extensions
as $$
declare
  v_settings private.settings := private.setting_row();
  v_source text := private.request_source();
  v_place text := case p_road when 'kiosk' then 'terminal:' || p_terminal else 'source:' || v_source end;
  v_since timestamptz := now() - v_settings.pin_failure_window;
  v_hash text;
  v_lock private.pin_locks%rowtype;
  v_failed integer;
begin
  -- Guesses racing from one place, or against one store, are counted one by one.
  perform pg_advisory_xact_lock(hashtextextended('pin-place:' || v_place, 0));
  if p_road = 'kiosk' then
    if (select count(*) from private.pin_failures f
         where f.road = 'kiosk' and f.terminal_id = p_terminal and f.at > v_since)
       >= v_settings.pin_max_failures_per_terminal then
      return 'limited';
    end if;
  else
    perform pg_advisory_xact_lock(hashtextextended('pin-store:' || p_store_id, 0));
    if (select count(*) from private.pin_failures f
         where f.road = 'renewal' and f.source = v_source and f.at > v_since)
       >= v_settings.renewal_pin_max_failures_per_source
       or (select count(*) from private.pin_failures f
            where f.road = 'renewal' and f.store_id = p_store_id and f.at > v_since)
       >= v_settings.renewal_pin_max_failures_per_store then
      return 'limited';
    end if;
  end if;

  select s.pin_hash into strict v_hash from private.staff s where s.id = p_staff_id;
  insert into private.pin_locks (staff_id, place) values (p_staff_id, v_place) on conflict do nothing;
  select * into strict v_lock from private.pin_locks where staff_id = p_staff_id and place = v_place for update;
  if v_lock.locked_until > now() then
    return 'locked';
  end if;
  if p_pin ~ '^[0-9]{4}$' and extensions.crypt(p_pin, v_hash) = v_hash then
    delete from private.pin_locks where staff_id = p_staff_id and place = v_place;
    return 'ok';
  end if;

  delete from private.pin_failures where at <= v_since;
  delete from private.pin_locks
   where last_failed_at <= v_since and (locked_until is null or locked_until <= now());
  insert into private.pin_failures (road, store_id, staff_id, terminal_id, source)
  values (p_road, p_store_id, p_staff_id, p_terminal, v_source);
  v_failed := case when v_lock.locked_until is not null then 0 else v_lock.failed end + 1;
  if v_failed >= v_settings.pin_max_attempts then
    insert into private.pin_locks (staff_id, place, failed, last_failed_at, locked_until)
    values (p_staff_id, v_place, 0, now(), now() + v_settings.pin_lockout)
    on conflict (staff_id, place) do update
      set failed = 0, last_failed_at = now(), locked_until = excluded.locked_until;
    return 'locked';
  end if;
  insert into private.pin_locks (staff_id, place, failed, last_failed_at)
  values (p_staff_id, v_place, v_failed, now())
  on conflict (staff_id, place) do update set failed = v_failed, last_failed_at = now(), locked_until = null;
  return 'wrong';
end
$$;

-- The answer to a refused check. A capped caller learns nothing about the PIN
-- it sent, only that it must wait.
create or replace function private.pin_failure(p_outcome text) returns jsonb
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

-- A PIN check or renewal, done or refused, in the staff log with the place it
-- came from (the source address is the column's default).
create function private.record_pin_event(p_store_id uuid, p_terminal uuid, p_device_id text, p_staff_id uuid,
                                         p_action text, p_outcome text, p_after jsonb default null)
returns void
language sql
set search_path = pg_catalog, private
as $$
  insert into private.staff_actions (store_id, terminal_id, device_id, staff_id, staff_name, staff_role,
                                     action, after, outcome)
  select p_store_id, p_terminal, left(btrim(p_device_id), 200), p_staff_id, s.name, s.role, p_action, p_after,
         p_outcome
    from (select 1) one
    left join private.staff s on s.id = p_staff_id and s.store_id = p_store_id
$$;

-- The back end learns a terminal's report device id from calls that carry the
-- terminal's valid device order token, so a kiosk connected by a code can later
-- renew by it. The id is the terminal's alone: when another terminal proves it
-- holds the id, it moves there (a kiosk connected again by a new code keeps its
-- id and leaves its old terminal behind).
create function private.bind_device_id(p_terminal uuid, p_device_id text) returns void
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_id text := btrim(p_device_id);
  v_type text;
  v_bound text;
begin
  if not private.report_text_valid(p_device_id, 200) then
    return;
  end if;
  select t.device_type, t.device_id into v_type, v_bound from private.terminals t where t.id = p_terminal;
  if v_bound is not distinct from v_id then
    return;
  end if;
  -- The terminal's row first, as the credential check that may have touched it
  -- already holds it, then the id itself against another terminal claiming it.
  perform 1 from private.terminals where id = p_terminal for update;
  perform pg_advisory_xact_lock(hashtextextended('terminal-device:' || v_type || ':' || v_id, 0));
  update private.terminals set device_id = null
   where device_type = v_type and device_id = v_id and id <> p_terminal;
  update private.terminals set device_id = v_id where id = p_terminal;
end
$$;

-- Store-bound calls that also name the device: the credential is checked as
-- everywhere and the device id is bound to its terminal.
create function private.require_paired_device_id(p_store_id uuid, p_token text, p_device_type text,
                                                 p_device_id text)
returns uuid
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid := private.require_paired_device(p_store_id, p_token, p_device_type);
begin
  perform private.bind_device_id(v_terminal, p_device_id);
  return v_terminal;
end
$$;

-- The two device reports keep their bodies under private names; the
-- procedures the kiosk calls bind the device id first.
alter function public.terminal_report_device_version(text, uuid, text, text, text, text) set schema private;
alter function private.terminal_report_device_version(text, uuid, text, text, text, text)
  rename to save_device_version_report;
alter function public.terminal_report_device_system(text, uuid, text, text, text, jsonb) set schema private;
alter function private.terminal_report_device_system(text, uuid, text, text, text, jsonb)
  rename to save_device_system_report;
revoke execute on function private.save_device_version_report(text, uuid, text, text, text, text),
  private.save_device_system_report(text, uuid, text, text, text, jsonb)
  from anon, authenticated, service_role;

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
  public.terminal_report_device_system(text, uuid, text, text, text, jsonb)
  to anon, authenticated, service_role;

-- The PIN check of the kiosk's staff screens. Wrong PINs lock the staff member
-- on this terminal only; refusals are answers (the counters stay) and are
-- written to the staff log.
create or replace function public.verify_staff_pin(p_store_id uuid, p_staff_id uuid, p_pin text,
                                                   p_device_order_token text, p_device_type text default 'kiosk',
                                                   p_device_id text default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private, extensions
as $$
declare
  v_terminal uuid := private.require_paired_device(p_store_id, p_device_order_token,
                                                   coalesce(nullif(btrim(p_device_type), ''), 'kiosk'));
  v_staff private.staff%rowtype;
  v_outcome text;
  v_token text;
  v_expires timestamptz;
  v_refusal jsonb;
begin
  if not private.valid_device_id(p_device_id) then
    raise exception using errcode = 'P0001', message = 'INVALID_DEVICE_ID',
      detail = '단말 식별자가 필요합니다.';
  end if;
  perform private.bind_device_id(v_terminal, p_device_id);
  select * into v_staff from private.staff s
   where s.id = p_staff_id and s.store_id = p_store_id and s.is_active;
  if not found then
    v_refusal := private.credential_failure('STAFF_NOT_FOUND', '이 매장의 직원을 찾을 수 없습니다.');
  else
    v_outcome := private.check_staff_pin(p_staff_id, p_pin, p_store_id, v_terminal, 'kiosk');
    if v_outcome <> 'ok' then
      v_refusal := private.pin_failure(v_outcome);
    end if;
  end if;
  if v_refusal is not null then
    perform private.record_pin_event(p_store_id, v_terminal, p_device_id, p_staff_id, 'pin_refused',
                                     v_refusal ->> 'error_code');
    return v_refusal;
  end if;
  -- One operator at a time per terminal: a new check ends the earlier proofs.
  update private.operator_tokens set revoked_at = now() where terminal_id = v_terminal and revoked_at is null;
  delete from private.operator_tokens where expires_at < now() - interval '1 day';
  v_token := encode(extensions.gen_random_bytes(32), 'hex');
  v_expires := now() + (private.setting_row()).operator_token_ttl;
  insert into private.operator_tokens (token_hash, store_id, terminal_id, device_id, staff_id, expires_at)
  values (private.hash_secret(v_token), p_store_id, v_terminal, btrim(p_device_id), p_staff_id, v_expires);
  perform private.record_pin_event(p_store_id, v_terminal, p_device_id, p_staff_id, 'pin_verified', 'done');
  return jsonb_build_object(
    'success', true,
    'staff', jsonb_build_object('id', v_staff.id, 'name', v_staff.name, 'role', v_staff.role,
                                'avatar', v_staff.avatar, 'is_active', v_staff.is_active),
    'operator_token', v_token,
    'expires_at', v_expires,
    'device_id', btrim(p_device_id));
end
$$;

-- The road by the store alone (a kiosk that had told no device id) is gone:
-- it let anyone who knew a store id guess its managers' PINs.
drop function private.store_renewal_refusal(text, text, uuid);
drop function private.bind_renewing_terminal(text, text, uuid);

-- Whom a renewal is for: the terminal found by its bound device id, not
-- revoked, of an active store that the request does not contradict (neither
-- p_expected_store_id nor the X-Store-Id header names another store), or why
-- it is refused.
create or replace function private.renewal_target(p_device_id text, p_device_type text, p_expected_store_id uuid,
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

-- A staff member's PIN renews the credential of a terminal known by its device
-- id. Nothing is checked, and nothing written, for a terminal that is not
-- found; from there on every refusal and the renewal are logged. The new
-- credential ends every earlier one of the terminal.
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

-- A new PIN set by the back office starts without the old one's locks.
create or replace function kiosk_admin.set_staff_pin(p_staff_id uuid, p_pin text) returns void
language plpgsql
set search_path = pg_catalog, private, extensions
as $$
begin
  if p_pin is null or p_pin !~ '^[0-9]{4}$' then
    raise exception using errcode = 'P0001', message = 'INVALID_PIN', detail = 'A staff PIN is four digits.';
  end if;
  update private.staff set pin_hash = extensions.crypt(p_pin, extensions.gen_salt('bf', 8)) where id = p_staff_id;
  delete from private.pin_locks where staff_id = p_staff_id;
end
$$;

-- Lifts the locks of a staff member (everywhere, or at one place such as
-- 'source:203.0.113.7' or 'terminal:{id}'), for the back office.
create function kiosk_admin.unlock_staff_pin(p_staff_id uuid, p_place text default null) returns integer
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_count integer;
begin
  delete from private.pin_locks where staff_id = p_staff_id and (p_place is null or place = p_place);
  get diagnostics v_count = row_count;
  return v_count;
end
$$;
