set role kiosk_owner;

-- Payment evidence from the terminals: every step of a charge at the card
-- terminal (requested, approved, timed out, answered late, deferred, ...).
-- Head office reconciles approvals against orders with these rows. A terminal
-- resends an event until it is named as accepted, so the event id decides:
-- the first copy is kept.
create table private.terminal_checkout_events (
  event_id uuid primary key,
  store_id uuid not null references public.stores (id),
  terminal_id uuid not null references private.terminals (id),
  channel text not null check (channel in ('kiosk', 'pos')),
  attempt_id uuid not null,
  method text not null,
  amount integer not null check (amount >= 0),
  state text not null,
  occurred_at timestamptz not null,
  approval_no text,
  transaction_id text,
  transaction_date text,
  client_order_id uuid,
  order_id uuid,
  -- The event as the terminal sent it, keys it added included.
  event jsonb not null,
  received_at timestamptz not null default now()
);
create index terminal_checkout_events_store_idx
  on private.terminal_checkout_events (store_id, occurred_at);
create index terminal_checkout_events_order_idx
  on private.terminal_checkout_events (client_order_id) where client_order_id is not null;

-- Why an event of a batch is not taken; null when it is well formed.
create function private.terminal_checkout_event_fault(p_event jsonb, p_store_id uuid, p_channel text)
returns text
language plpgsql stable
set search_path = pg_catalog, private
as $$
declare
  c_uuid constant text := '^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$';
  v_key text;
begin
  if jsonb_typeof(p_event) is distinct from 'object' then
    return 'NOT_AN_OBJECT';
  end if;
  foreach v_key in array array['event_id', 'attempt_id', 'store_id'] loop
    if jsonb_typeof(p_event -> v_key) is distinct from 'string' or p_event ->> v_key !~ c_uuid then
      return 'INVALID_' || upper(v_key);
    end if;
  end loop;
  if lower(p_event ->> 'store_id') <> p_store_id::text then
    return 'STORE_MISMATCH';
  end if;
  if p_event ->> 'channel' is distinct from p_channel then
    return 'CHANNEL_MISMATCH';
  end if;
  if jsonb_typeof(p_event -> 'method') is distinct from 'string'
     or length(p_event ->> 'method') not between 1 and 32 then
    return 'INVALID_METHOD';
  end if;
  if jsonb_typeof(p_event -> 'state') is distinct from 'string'
     or length(p_event ->> 'state') not between 1 and 128 then
    return 'INVALID_STATE';
  end if;
  if jsonb_typeof(p_event -> 'amount') is distinct from 'number'
     or (p_event ->> 'amount') !~ '^[0-9]{1,10}$'
     or (p_event ->> 'amount')::bigint > 2147483647 then
    return 'INVALID_AMOUNT';
  end if;
  if jsonb_typeof(p_event -> 'occurred_at') is distinct from 'string'
     or p_event ->> 'occurred_at' !~ '^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?Z$' then
    return 'INVALID_OCCURRED_AT';
  end if;
  begin
    perform (p_event ->> 'occurred_at')::timestamptz;
  exception when others then
    return 'INVALID_OCCURRED_AT';
  end;
  foreach v_key in array array['client_order_id', 'order_id'] loop
    if coalesce(jsonb_typeof(p_event -> v_key), 'null') <> 'null'
       and (jsonb_typeof(p_event -> v_key) <> 'string' or p_event ->> v_key !~ c_uuid) then
      return 'INVALID_' || upper(v_key);
    end if;
  end loop;
  if coalesce(jsonb_typeof(p_event -> 'approval_no'), 'null') not in ('null', 'string')
     or length(p_event ->> 'approval_no') > 64
     or coalesce(jsonb_typeof(p_event -> 'transaction_id'), 'null') not in ('null', 'string')
     or length(p_event ->> 'transaction_id') > 128
     or coalesce(jsonb_typeof(p_event -> 'transaction_date'), 'null') not in ('null', 'string')
     or length(p_event ->> 'transaction_date') > 32 then
    return 'INVALID_TRANSACTION_FIELDS';
  end if;
  return null;
end
$$;

-- Stores a terminal's batch of evidence events (at most 50) and answers the
-- ids it holds now: new ones and ones it already had from this store, in the
-- text the terminal sent, so that the terminal can forget exactly those.
-- Events it cannot take are named under "rejected" and stay with the terminal.
create function public.report_terminal_checkout_events(p_store_id uuid, p_channel text,
                                                       p_device_order_token text, p_events jsonb)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid;
  v_event jsonb;
  v_fault text;
  v_id uuid;
  v_owner uuid;
  v_accepted jsonb := '[]'::jsonb;
  v_rejected jsonb := '[]'::jsonb;
begin
  if p_channel is null or p_channel not in ('kiosk', 'pos') then
    raise exception using errcode = 'P0001', message = 'INVALID_CHANNEL',
      detail = '결제 증적의 채널은 kiosk 또는 pos여야 합니다.';
  end if;
  v_terminal := private.require_paired_device(p_store_id, p_device_order_token, p_channel);
  if jsonb_typeof(p_events) is distinct from 'array' or jsonb_array_length(p_events) > 50 then
    raise exception using errcode = 'P0001', message = 'INVALID_EVENTS',
      detail = '결제 증적은 한 번에 50건까지 목록으로 보내 주세요.';
  end if;
  for v_event in select e from jsonb_array_elements(p_events) as e loop
    v_fault := private.terminal_checkout_event_fault(v_event, p_store_id, p_channel);
    if v_fault is null then
      v_id := (v_event ->> 'event_id')::uuid;
      insert into private.terminal_checkout_events
        (event_id, store_id, terminal_id, channel, attempt_id, method, amount, state, occurred_at,
         approval_no, transaction_id, transaction_date, client_order_id, order_id, event)
      values
        (v_id, p_store_id, v_terminal, p_channel, (v_event ->> 'attempt_id')::uuid, v_event ->> 'method',
         (v_event ->> 'amount')::integer, v_event ->> 'state', (v_event ->> 'occurred_at')::timestamptz,
         v_event ->> 'approval_no', v_event ->> 'transaction_id', v_event ->> 'transaction_date',
         (v_event ->> 'client_order_id')::uuid, (v_event ->> 'order_id')::uuid, v_event)
      on conflict (event_id) do nothing;
      select store_id into v_owner from private.terminal_checkout_events where event_id = v_id;
      if v_owner <> p_store_id then
        v_fault := 'EVENT_ID_CONFLICT';
      end if;
    end if;
    if v_fault is null then
      v_accepted := v_accepted || to_jsonb(v_event ->> 'event_id');
    else
      v_rejected := v_rejected || jsonb_build_object(
        'event_id', case when jsonb_typeof(v_event -> 'event_id') = 'string' then v_event -> 'event_id' end,
        'error_code', v_fault);
    end if;
  end loop;
  return jsonb_build_object('success', true, 'accepted', v_accepted, 'rejected', v_rejected);
end
$$;

grant execute on function public.report_terminal_checkout_events(uuid, text, text, jsonb)
  to anon, authenticated, service_role;
