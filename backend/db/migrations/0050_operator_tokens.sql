set role kiosk_owner;

-- Staff actions on a kiosk. A correct PIN gives an operator token that is
-- short-lived and bound to one staff member on one device: the terminal of
-- the device order token it was asked with, and the report device id the kiosk
-- sent. Every staff action presents it again with the same device order token,
-- device id and staff id; the back end checks all of them, and the staff
-- member's current role, before it changes anything, and writes down what was
-- changed and by whom.

alter table private.settings
  add column operator_token_ttl interval not null default interval '15 minutes'
    check (operator_token_ttl > interval '0');

create table private.operator_tokens (
  token_hash text primary key,
  store_id uuid not null references public.stores (id) on delete cascade,
  terminal_id uuid not null references private.terminals (id) on delete cascade,
  device_id text not null,
  staff_id uuid not null references private.staff (id) on delete cascade,
  issued_at timestamptz not null default now(),
  expires_at timestamptz not null,
  revoked_at timestamptz
);
create index operator_tokens_terminal_idx on private.operator_tokens (terminal_id, revoked_at);

-- What staff did through the kiosk, refusals included. before and after hold
-- only the values the action touched.
create table private.staff_actions (
  id bigserial primary key,
  at timestamptz not null default now(),
  store_id uuid not null,
  terminal_id uuid,
  device_id text,
  staff_id uuid,
  staff_name text,
  staff_role text,
  action text not null,
  target text,
  before jsonb,
  after jsonb,
  outcome text not null
);
create index staff_actions_store_idx on private.staff_actions (store_id, at desc);

create function private.valid_device_id(p_device_id text) returns boolean
language sql immutable
as $$ select p_device_id is not null and length(btrim(p_device_id)) between 1 and 200 $$;

-- The PIN check of the kiosk's staff screens. Wrong PINs lock the staff member
-- on this terminal only; refusals are answers (the counters stay) and are
-- written to the staff log.
create function public.verify_staff_pin(p_store_id uuid, p_staff_id uuid, p_pin text,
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

-- Who acts: the operator behind a token, checked against the device it was
-- issued to and the roles the action allows. refusal is null when the action
-- may go ahead; otherwise one of OPERATOR_AUTH_REQUIRED (no such proof for this
-- device and staff member), OPERATOR_AUTH_EXPIRED (expired or replaced) and
-- STAFF_NOT_AUTHORIZED (the member's current role, or the member is inactive).
-- A device order token that is not valid for the store raises, as for every
-- store-bound call.
create type private.operator as (
  terminal_id uuid,
  staff_id uuid,
  staff_name text,
  staff_role text,
  device_id text,
  refusal text
);

create function private.operator_of(p_store_id uuid, p_device_order_token text, p_operator_token text,
                                    p_device_id text, p_staff_id uuid, p_roles text[])
returns private.operator
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_op private.operator;
  v_token private.operator_tokens%rowtype;
  v_staff private.staff%rowtype;
begin
  v_op.terminal_id := private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  v_op.device_id := case when private.valid_device_id(p_device_id) then btrim(p_device_id) end;
  v_op.staff_id := p_staff_id;
  if p_operator_token is null or p_operator_token !~ '^[0-9A-Fa-f]{64}$' or v_op.device_id is null then
    v_op.refusal := 'OPERATOR_AUTH_REQUIRED';
    return v_op;
  end if;
  select * into v_token from private.operator_tokens t
   where t.token_hash = private.hash_secret(lower(p_operator_token));
  if not found or v_token.store_id <> p_store_id or v_token.terminal_id <> v_op.terminal_id
     or v_token.device_id <> v_op.device_id or v_token.staff_id is distinct from p_staff_id then
    v_op.refusal := 'OPERATOR_AUTH_REQUIRED';
    return v_op;
  end if;
  if v_token.revoked_at is not null or v_token.expires_at <= now() then
    v_op.refusal := 'OPERATOR_AUTH_EXPIRED';
    return v_op;
  end if;
  select * into v_staff from private.staff s where s.id = v_token.staff_id;
  v_op.staff_name := v_staff.name;
  v_op.staff_role := v_staff.role;
  if not v_staff.is_active or v_staff.store_id <> p_store_id or not (v_staff.role = any (p_roles)) then
    v_op.refusal := 'STAFF_NOT_AUTHORIZED';
  end if;
  return v_op;
end
$$;

create function private.record_staff_action(p_store_id uuid, p_operator private.operator, p_action text, p_target text,
                                            p_before jsonb, p_after jsonb)
returns void
language sql
set search_path = pg_catalog, private
as $$
  insert into private.staff_actions (store_id, terminal_id, device_id, staff_id, staff_name, staff_role,
                                     action, target, before, after, outcome)
  values (p_store_id, p_operator.terminal_id, p_operator.device_id, p_operator.staff_id, p_operator.staff_name,
          p_operator.staff_role, p_action, p_target, p_before, p_after, coalesce(p_operator.refusal, 'done'))
$$;

-- The answer to a refused staff action, written down with what was asked.
create function private.operator_refused(p_store_id uuid, p_operator private.operator, p_action text, p_target text,
                                         p_asked jsonb)
returns jsonb
language plpgsql
set search_path = pg_catalog, private
as $$
begin
  perform private.record_staff_action(p_store_id, p_operator, p_action, p_target, null, p_asked);
  return case p_operator.refusal
    when 'OPERATOR_AUTH_EXPIRED' then
      private.credential_failure(p_operator.refusal, '관리자 인증이 만료되었습니다. 다시 PIN 인증해 주세요.')
    when 'STAFF_NOT_AUTHORIZED' then
      private.credential_failure(p_operator.refusal, '이 작업을 할 권한이 없는 직원입니다.')
    else private.credential_failure('OPERATOR_AUTH_REQUIRED', '관리자 PIN 인증이 필요합니다. 다시 PIN 인증해 주세요.')
  end;
end
$$;

grant execute on function public.verify_staff_pin(uuid, uuid, text, text, text, text)
  to anon, authenticated, service_role;
