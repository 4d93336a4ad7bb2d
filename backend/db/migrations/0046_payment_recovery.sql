set role kiosk_owner;

-- Payments the kiosk could not turn into an order by itself, reported for
-- head-office reconciliation. Each report is the terminal's whole current
-- list; an entry stays open until head office resolves it.
create table public.payment_recovery_pending (
  store_id uuid not null references public.stores (id) on delete cascade,
  terminal_id uuid not null,
  operation_id text not null,
  client_order_id text,
  device_id text,
  method text,
  amount integer,
  dispatched_at text,
  wal_reason text,
  approval_no text,
  transaction_id text,
  transaction_date text,
  first_reported_at timestamptz not null default now(),
  last_reported_at timestamptz not null default now(),
  cleared_at timestamptz,
  primary key (store_id, terminal_id, operation_id)
);
grant select on public.payment_recovery_pending to service_role;

-- The kiosk's current list of stopped offline orders: new entries are added,
-- known ones refreshed (a resolved one stays resolved), and entries the list
-- leaves out stay as they are. The device id is bound to the terminal.
create function public.kiosk_report_payment_recovery_pending(p_store_id uuid, p_device_order_token text,
                                                             p_device_id text, p_items jsonb)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid := private.require_paired_device_id(p_store_id, p_device_order_token, 'kiosk', p_device_id);
  v_item jsonb;
  v_op text;
  v_count integer := 0;
begin
  if jsonb_typeof(p_items) is distinct from 'array' or jsonb_array_length(p_items) > 64 then
    perform private.order_reject('INVALID_RECOVERY_ITEMS', '복구 대기 목록은 64건 이하의 배열이어야 합니다.', 'P0001');
  end if;
  for v_item in select value from jsonb_array_elements(p_items) loop
    v_op := private.jsonb_text(v_item -> 'operation_id');
    if jsonb_typeof(v_item) <> 'object' or v_op is null or length(v_op) > 100 then
      perform private.order_reject('INVALID_RECOVERY_ITEMS', '복구 대기 항목에 operation_id 가 필요합니다.', 'P0001');
    end if;
    v_count := v_count + 1;
    insert into public.payment_recovery_pending as r (store_id, terminal_id, operation_id, client_order_id, device_id,
                                                      method, amount, dispatched_at, wal_reason, approval_no,
                                                      transaction_id, transaction_date)
    values (p_store_id, v_terminal, v_op, left(private.jsonb_text(v_item -> 'client_order_id'), 100),
            left(nullif(btrim(p_device_id), ''), 100), left(private.jsonb_text(v_item -> 'method'), 20),
            private.jsonb_int(v_item -> 'amount'), left(private.jsonb_text(v_item -> 'dispatched_at'), 40),
            left(private.jsonb_text(v_item -> 'wal_reason'), 2048), left(private.jsonb_text(v_item -> 'approval_no'), 40),
            left(private.jsonb_text(v_item -> 'transaction_id'), 60), left(private.jsonb_text(v_item -> 'transaction_date'), 40))
    on conflict (store_id, terminal_id, operation_id) do update
      set client_order_id = excluded.client_order_id, device_id = excluded.device_id, method = excluded.method,
          amount = excluded.amount, dispatched_at = excluded.dispatched_at, wal_reason = excluded.wal_reason,
          approval_no = excluded.approval_no, transaction_id = excluded.transaction_id,
          transaction_date = excluded.transaction_date, last_reported_at = now();
  end loop;
  return jsonb_build_object('success', true, 'received', v_count);
end
$$;

grant execute on function public.kiosk_report_payment_recovery_pending(uuid, text, text, jsonb)
  to anon, authenticated, service_role;
