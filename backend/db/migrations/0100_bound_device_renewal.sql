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
-- The renewal procedures themselves are defined once, in 0007, and read the
-- settings and helpers added here when they run.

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
