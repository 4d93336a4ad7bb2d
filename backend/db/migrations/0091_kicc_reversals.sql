set role kiosk_owner;

-- Refunds of kiosk orders whose money went through the card terminal. The
-- kiosk plans the terminal reversals of an order, has the plan prepared here
-- before it sends anything to the terminal, and has the refund booked here
-- once the terminal reversed every approval (the server function
-- "kicc-cancel", phases prepare and finalize, service role only). Both phases
-- are idempotent by operation id and request fingerprint: a repeat of the same
-- operation answers as the first time, a changed request is refused.

create table private.kicc_reversal_operations (
  operation_id uuid primary key,
  store_id uuid not null references public.stores (id) on delete cascade,
  order_id uuid not null references public.orders (id) on delete cascade,
  terminal_id uuid,
  staff_id uuid,
  request_fingerprint text not null check (request_fingerprint ~ '^[0-9a-f]{64}$'),
  -- The request as prepared, without the device's and the operator's secrets.
  request jsonb not null,
  -- effectId -> {kind, amount, sourceApprovalNo, sourceTransactionId, sourceTransactionDate}
  origin_plan jsonb not null,
  requested_amount integer not null check (requested_amount >= 0),
  status text not null default 'prepared' check (status in ('prepared', 'finalized', 'manual_review', 'voided')),
  origin_effects jsonb,
  prepared_at timestamptz not null default now(),
  finalized_at timestamptz
);
-- One reversal at a time per order; one in manual review holds the order too.
create unique index kicc_reversal_operations_open_idx on private.kicc_reversal_operations (order_id)
  where status in ('prepared', 'manual_review');

-- A refusal of either phase; the kiosk reads the code from `error`.
create function private.reversal_refusal(p_code text) returns jsonb
language sql immutable
as $$ select jsonb_build_object('success', false, 'prepared', false, 'error', p_code) $$;

-- A UUID in text, of either case.
create function private.is_uuid_text(p text) returns boolean
language sql immutable
as $$ select coalesce(p ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$', false) $$;

-- One entry of an origin plan (or of the finalised effects, whose refund
-- evidence is left out here), or null when it is malformed.
create function private.reversal_plan_entry(p jsonb) returns jsonb
language sql immutable
set search_path = pg_catalog, private
as $$
  select case
    when jsonb_typeof(p) = 'object'
         and private.jsonb_text(p -> 'effectId') is not null
         and p ->> 'kind' in ('card_d4', 'cash_receipt_cancel')
         and coalesce(private.jsonb_int(p -> 'amount'), 0) > 0
         and private.jsonb_text(p -> 'sourceApprovalNo') is not null
         and private.jsonb_text(p -> 'sourceTransactionDate') is not null
         and (p ->> 'kind' = 'cash_receipt_cancel' or private.jsonb_text(p -> 'sourceTransactionId') is not null)
      then jsonb_build_object(
        'kind', p ->> 'kind', 'amount', private.jsonb_int(p -> 'amount'),
        'sourceApprovalNo', private.jsonb_text(p -> 'sourceApprovalNo'),
        'sourceTransactionId', case when p ->> 'kind' = 'card_d4' then private.jsonb_text(p -> 'sourceTransactionId')
                                    else '' end,
        'sourceTransactionDate', private.jsonb_text(p -> 'sourceTransactionDate'))
  end
$$;

-- A plan list as effectId -> entry, or null for anything but a list of valid
-- entries with distinct ids.
create function private.reversal_plan(p_list jsonb) returns jsonb
language plpgsql immutable
set search_path = pg_catalog, private
as $$
declare
  v_out jsonb := '{}'::jsonb;
  v_e jsonb;
  v_entry jsonb;
begin
  if jsonb_typeof(p_list) is distinct from 'array' then
    return null;
  end if;
  for v_e in select value from jsonb_array_elements(p_list) loop
    v_entry := private.reversal_plan_entry(v_e);
    if v_entry is null or v_out ? private.jsonb_text(v_e -> 'effectId') then
      return null;
    end if;
    v_out := v_out || jsonb_build_object(private.jsonb_text(v_e -> 'effectId'), v_entry);
  end loop;
  return v_out;
end
$$;

-- The evidence an entry names, as one comparable text.
create function private.reversal_evidence_key(p jsonb) returns text
language sql immutable
as $$
  select concat_ws(chr(31), p ->> 'kind', p ->> 'sourceApprovalNo', p ->> 'sourceTransactionId',
                   p ->> 'sourceTransactionDate', p ->> 'amount')
$$;

-- A cash receipt as a reversal entry; null without its approval number, date
-- or a positive amount (the receipt's own, else its payment part's).
create function private.reversal_cash_entry(p_receipt jsonb, p_default_amount integer) returns jsonb
language sql immutable
set search_path = pg_catalog, private
as $$
  select case
    when jsonb_typeof(p_receipt) = 'object' and private.jsonb_text(p_receipt -> 'approval_no') is not null
         and private.jsonb_text(p_receipt -> 'transaction_date') is not null
         and coalesce(private.jsonb_amount(p_receipt -> 'amount'), p_default_amount, 0) > 0
      then jsonb_build_object('kind', 'cash_receipt_cancel',
                              'amount', coalesce(private.jsonb_amount(p_receipt -> 'amount'), p_default_amount),
                              'sourceApprovalNo', private.jsonb_text(p_receipt -> 'approval_no'),
                              'sourceTransactionId', '',
                              'sourceTransactionDate', private.jsonb_text(p_receipt -> 'transaction_date'))
  end
$$;

-- Every terminal approval and cash receipt a payment holds, as reversal
-- entries: {"entries": [...]} or {"error": code} when the evidence is
-- incomplete or names one transaction twice.
create function private.reversal_origin(p_payment public.payments) returns jsonb
language plpgsql stable
set search_path = pg_catalog, private
as $$
declare
  v_info jsonb := case when jsonb_typeof(p_payment.card_info) = 'object' then p_payment.card_info else '{}'::jsonb end;
  v_root integer;
  v_out jsonb := '[]'::jsonb;
  v_part jsonb;
  v_amount integer;
  v_evidence jsonb;
  v_receipt jsonb;
  v_entry jsonb;
begin
  v_root := case when p_payment.method = 'mixed'
                 then coalesce(private.jsonb_int(v_info -> 'remaining_payment_amount'),
                               private.jsonb_int(v_info -> 'additional_payment_amount'), p_payment.amount)
                 else p_payment.amount end;
  if jsonb_typeof(v_info -> 'split_payments') = 'array' and jsonb_array_length(v_info -> 'split_payments') > 0 then
    for v_part in select value from jsonb_array_elements(v_info -> 'split_payments') loop
      if jsonb_typeof(v_part) <> 'object' then
        return jsonb_build_object('error', 'ORIGIN_PAYMENT_EVIDENCE_INCOMPLETE');
      end if;
      v_amount := private.jsonb_amount(v_part -> 'amount');
      if v_part ->> 'method' in ('card', 'easy') then
        v_evidence := private.refund_card_evidence(v_part -> 'card_info');
        if v_evidence is null or coalesce(v_amount, 0) <= 0 then
          return jsonb_build_object('error', 'ORIGIN_PAYMENT_EVIDENCE_INCOMPLETE');
        end if;
        v_out := v_out || jsonb_build_array(jsonb_build_object(
          'kind', 'card_d4', 'amount', v_amount, 'sourceApprovalNo', v_evidence ->> 'approval_no',
          'sourceTransactionId', v_evidence ->> 'transaction_id',
          'sourceTransactionDate', v_evidence ->> 'transaction_date'));
      end if;
      for v_receipt in select value from jsonb_array_elements(private.refund_cash_receipts(v_part -> 'card_info')) loop
        v_entry := private.reversal_cash_entry(v_receipt, v_amount);
        if v_entry is null then
          return jsonb_build_object('error', 'ORIGIN_PAYMENT_EVIDENCE_INCOMPLETE');
        end if;
        v_out := v_out || jsonb_build_array(v_entry);
      end loop;
    end loop;
  elsif p_payment.method in ('card', 'easy') or (p_payment.method = 'mixed' and v_root > 0) then
    v_evidence := private.refund_card_evidence(v_info);
    if v_evidence is null or coalesce(v_root, 0) <= 0 then
      return jsonb_build_object('error', 'ORIGIN_PAYMENT_EVIDENCE_INCOMPLETE');
    end if;
    v_out := v_out || jsonb_build_array(jsonb_build_object(
      'kind', 'card_d4', 'amount', v_root, 'sourceApprovalNo', v_evidence ->> 'approval_no',
      'sourceTransactionId', v_evidence ->> 'transaction_id',
      'sourceTransactionDate', v_evidence ->> 'transaction_date'));
  end if;
  for v_receipt in select value from jsonb_array_elements(private.refund_cash_receipts(v_info)) loop
    v_entry := private.reversal_cash_entry(v_receipt, v_root);
    if v_entry is null then
      return jsonb_build_object('error', 'ORIGIN_PAYMENT_EVIDENCE_INCOMPLETE');
    end if;
    v_out := v_out || jsonb_build_array(v_entry);
  end loop;
  if (select count(distinct private.reversal_evidence_key(e)) from jsonb_array_elements(v_out) e)
     <> jsonb_array_length(v_out) then
    return jsonb_build_object('error', 'ORIGIN_PAYMENT_EVIDENCE_DUPLICATED');
  end if;
  return jsonb_build_object('entries', v_out);
end
$$;

-- The order lines a refund takes back ({order_item_id, menu_name, quantity,
-- amount} each) and their sum, or an error code: a cancellation takes every
-- line that is left, a refund the lines it names, each at most what is left of
-- it and at its unit price.
create function private.reversal_refund_lines(p_order uuid, p_raw jsonb, p_request jsonb) returns jsonb
language plpgsql stable
set search_path = pg_catalog, private
as $$
declare
  v_lines jsonb := '[]'::jsonb;
  v_item record;
  v_wanted jsonb;
  v_quantity integer;
  v_amount integer;
  v_left integer;
  v_named text[] := '{}';
begin
  if p_request ->> 'mode' = 'cancel' then
    for v_item in select * from public.order_items where order_id = p_order order by line_no loop
      v_left := greatest(v_item.quantity - private.refunded_quantity(p_raw, v_item.id), 0);
      if v_left > 0 then
        v_lines := v_lines || jsonb_build_array(jsonb_build_object(
          'order_item_id', v_item.id, 'menu_name', v_item.menu_name, 'quantity', v_left,
          'amount', v_left * v_item.unit_price));
      end if;
    end loop;
    return jsonb_build_object('lines', v_lines);
  end if;
  if jsonb_typeof(p_request -> 'refundItems') is distinct from 'array'
     or jsonb_array_length(p_request -> 'refundItems') = 0 then
    return jsonb_build_object('error', 'INVALID_REFUND_ITEMS');
  end if;
  for v_wanted in select value from jsonb_array_elements(p_request -> 'refundItems') loop
    select i.* into v_item from public.order_items i
     where i.order_id = p_order and i.id::text = private.jsonb_text(v_wanted -> 'orderItemId');
    v_quantity := private.jsonb_int(v_wanted -> 'quantity');
    v_amount := private.jsonb_int(v_wanted -> 'amount');
    if v_item.id is null or v_item.id::text = any (v_named) or coalesce(v_quantity, 0) <= 0
       or v_quantity > v_item.quantity - private.refunded_quantity(p_raw, v_item.id)
       or v_amount is distinct from v_quantity * v_item.unit_price then
      return jsonb_build_object('error', 'INVALID_REFUND_ITEMS');
    end if;
    v_named := v_named || v_item.id::text;
    v_lines := v_lines || jsonb_build_array(jsonb_build_object(
      'order_item_id', v_item.id, 'menu_name', v_item.menu_name, 'quantity', v_quantity, 'amount', v_amount));
  end loop;
  return jsonb_build_object('lines', v_lines);
end
$$;

-- The request's own checks: ids, mode and reason. Null when it is sound.
create function private.reversal_request_fault(p jsonb) returns text
language sql immutable
set search_path = pg_catalog, private
as $$
  select case
    when not private.is_uuid_text(p ->> 'orderId') or not private.is_uuid_text(p ->> 'operationId')
      or coalesce(p ->> 'requestFingerprint', '') !~ '^[0-9a-f]{64}$'
      then 'INVALID_REVERSAL_REQUEST'
    when p ->> 'mode' not in ('cancel', 'refund') or p ->> 'mode' is null then 'INVALID_REVERSAL_REQUEST'
    when p ->> 'mode' = 'cancel' and private.jsonb_text(p -> 'reasonCode') is null then 'REFUND_REASON_REQUIRED'
    when p ->> 'mode' = 'refund' and coalesce(p ->> 'refundReason', '') not in ('damage', 'quality', 'wrong', 'etc')
      then 'REFUND_REASON_REQUIRED'
    when p ->> 'mode' = 'refund' and p ->> 'refundReason' = 'etc' and private.jsonb_text(p -> 'reasonMemo') is null
      then 'REFUND_REASON_MEMO_REQUIRED'
  end
$$;

-- What an operation keeps of a request: everything but the secrets and the
-- parts that belong to one phase.
create function private.reversal_stored_request(p jsonb) returns jsonb
language sql immutable
as $$
  select p - array['deviceOrderToken', 'operatorToken', 'phase', 'originPlan', 'originEffects',
                   'preCancelledAtOrigin', 'originRefundApprovalNo', 'originRefundTransactionId',
                   'originRefundTransactionDate']
$$;

-- The operator a request names (an owner or manager of the store, by the
-- proof of this device); a refusal is written down with what was asked.
create function private.reversal_operator(p_store uuid, p_request jsonb, p_action text, p_target text)
returns private.operator
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_op private.operator;
begin
  v_op := private.operator_of(p_store, p_request ->> 'deviceOrderToken', p_request ->> 'operatorToken',
                              p_request ->> 'deviceId',
                              case when private.is_uuid_text(p_request ->> 'staffId')
                                   then (p_request ->> 'staffId')::uuid end,
                              private.manager_roles());
  if v_op.refusal is not null then
    perform private.record_staff_action(p_store, v_op, p_action, p_target, null,
                                        private.reversal_stored_request(p_request));
  end if;
  return v_op;
end
$$;

-- The order's state that refuses any refund, or null.
create function private.reversal_order_refusal(p_order public.orders) returns text
language sql immutable
as $$
  select case
    when p_order.status = 'cancelled' then 'ORDER_ALREADY_CANCELLED'
    when p_order.refund_status = 'refunded' then 'ORDER_ALREADY_REFUNDED'
  end
$$;

-- Phase "prepare": checks the operator, the order, its payment and the plan
-- of terminal reversals against the payment's evidence, and keeps the
-- operation. The fingerprint was checked against the request by the caller.
create function public.kicc_reversal_prepare(p_request jsonb) returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_store uuid;
  v_order public.orders%rowtype;
  v_payment public.payments%rowtype;
  v_op private.operator;
  v_fault text;
  v_plan jsonb;
  v_origin jsonb;
  v_existing private.kicc_reversal_operations%rowtype;
  v_lines jsonb;
  v_remaining integer;
  v_amount integer;
  v_given text[];
  v_held text[];
begin
  v_fault := coalesce(private.reversal_request_fault(p_request),
                      case when not private.is_uuid_text(p_request ->> 'storeId') then 'INVALID_REVERSAL_REQUEST' end);
  if v_fault is not null then
    return private.reversal_refusal(v_fault);
  end if;
  v_store := (p_request ->> 'storeId')::uuid;
  v_op := private.reversal_operator(v_store, p_request, 'refund_prepare', p_request ->> 'orderId');
  if v_op.refusal is not null then
    return private.reversal_refusal(v_op.refusal);
  end if;
  if p_request -> 'originPlan' is null or jsonb_typeof(p_request -> 'originPlan') = 'null' then
    return private.reversal_refusal('PREPARE_REQUIRES_ORIGIN_PLAN');
  end if;
  v_plan := private.reversal_plan(p_request -> 'originPlan');
  if v_plan is null then
    return private.reversal_refusal('INVALID_ORIGIN_PLAN');
  end if;

  select * into v_order from public.orders
   where id = (p_request ->> 'orderId')::uuid and store_id = v_store for update;
  if not found then
    return private.reversal_refusal('ORDER_NOT_FOUND');
  end if;

  select * into v_existing from private.kicc_reversal_operations
   where operation_id = (p_request ->> 'operationId')::uuid;
  if found then
    if v_existing.store_id <> v_store or v_existing.order_id <> v_order.id then
      return private.reversal_refusal('REVERSAL_OPERATION_PAYLOAD_CONFLICT');
    elsif v_existing.request_fingerprint <> p_request ->> 'requestFingerprint' then
      return private.reversal_refusal('REVERSAL_FINGERPRINT_MISMATCH');
    elsif v_existing.origin_plan <> v_plan then
      return private.reversal_refusal('REVERSAL_OPERATION_PAYLOAD_CONFLICT');
    elsif v_existing.status = 'manual_review' then
      return private.reversal_refusal('REVERSAL_OPERATION_MANUAL_REVIEW');
    elsif v_existing.status in ('finalized', 'voided') then
      return private.reversal_refusal('REVERSAL_OPERATION_FINALIZING');
    end if;
  else
    select * into v_existing from private.kicc_reversal_operations
     where order_id = v_order.id and status in ('prepared', 'manual_review');
    if found then
      return private.reversal_refusal(case when v_existing.status = 'manual_review'
                                           then 'REVERSAL_OPERATION_MANUAL_REVIEW'
                                           else 'REVERSAL_OPERATION_IN_PROGRESS' end);
    end if;
  end if;

  v_fault := private.reversal_order_refusal(v_order);
  if v_fault is not null then
    return private.reversal_refusal(v_fault);
  end if;
  select * into v_payment from public.payments where order_id = v_order.id order by created_at, id limit 1 for update;
  if v_payment.id is null then
    return private.reversal_refusal('ORIGIN_PAYMENT_EVIDENCE_INCOMPLETE');
  end if;
  v_origin := private.reversal_origin(v_payment);
  if v_origin ? 'error' then
    return private.reversal_refusal(v_origin ->> 'error');
  end if;
  if jsonb_array_length(v_origin -> 'entries') > 0 and private.refunded_amount(v_payment.kicc_raw_response) > 0 then
    return private.reversal_refusal('TERMINAL_REVERSAL_REQUIRES_MANUAL_RECONCILIATION');
  end if;
  if (select coalesce(sum((e ->> 'amount')::bigint), 0) from jsonb_array_elements(v_origin -> 'entries') e
       where e ->> 'kind' = 'card_d4') > v_payment.amount then
    return private.reversal_refusal('PAYMENT_INTEGRITY_MISMATCH');
  end if;
  select coalesce(array_agg(private.reversal_evidence_key(value) order by 1), '{}') into v_given
    from jsonb_each(v_plan);
  select coalesce(array_agg(private.reversal_evidence_key(e) order by 1), '{}') into v_held
    from jsonb_array_elements(v_origin -> 'entries') e;
  if cardinality(v_given) <> cardinality(v_held) then
    return private.reversal_refusal('ORIGIN_PLAN_COUNT_MISMATCH');
  elsif v_given <> v_held then
    return private.reversal_refusal('ORIGIN_PLAN_EVIDENCE_MISMATCH');
  end if;

  v_lines := private.reversal_refund_lines(v_order.id, v_payment.kicc_raw_response, p_request);
  if v_lines ? 'error' then
    return private.reversal_refusal(v_lines ->> 'error');
  end if;
  v_remaining := greatest(v_payment.amount - private.refunded_amount(v_payment.kicc_raw_response), 0);
  v_amount := case when p_request ->> 'mode' = 'cancel' then v_remaining
                   else least(v_remaining, (select coalesce(sum((l ->> 'amount')::bigint), 0)
                                              from jsonb_array_elements(v_lines -> 'lines') l)::integer) end;
  if v_amount <= 0 and jsonb_array_length(v_lines -> 'lines') = 0 then
    return private.reversal_refusal('ORDER_ALREADY_REFUNDED');
  end if;

  if v_existing.operation_id is null then
    insert into private.kicc_reversal_operations (operation_id, store_id, order_id, terminal_id, staff_id,
                                                  request_fingerprint, request, origin_plan, requested_amount)
    values ((p_request ->> 'operationId')::uuid, v_store, v_order.id, v_op.terminal_id, v_op.staff_id,
            p_request ->> 'requestFingerprint', private.reversal_stored_request(p_request), v_plan, v_amount);
    perform private.record_staff_action(v_store, v_op, 'refund_prepare', v_order.id::text, null,
                                        jsonb_build_object('operation_id', p_request ->> 'operationId',
                                                           'mode', p_request ->> 'mode', 'amount', v_amount,
                                                           'effects', jsonb_array_length(v_origin -> 'entries')));
  end if;
  return jsonb_build_object('success', true, 'prepared', true, 'operationId', p_request ->> 'operationId',
                            'requestedAmount', v_amount, 'duplicate', v_existing.operation_id is not null);
end
$$;

-- Phase "finalize": once the terminal reversed every planned approval, books
-- the refund on the payment's cancellation history and the order. A repeat
-- with the same evidence answers success again; other evidence is refused.
create function public.kicc_reversal_finalize(p_request jsonb) returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_store uuid;
  v_op private.operator;
  v_fault text;
  v_reversal private.kicc_reversal_operations%rowtype;
  v_order public.orders%rowtype;
  v_payment public.payments%rowtype;
  v_effects jsonb := '[]'::jsonb;
  v_effect jsonb;
  v_given jsonb := '{}'::jsonb;
  v_lines jsonb;
  v_amount integer;
  v_history jsonb;
  v_entry jsonb;
  v_left integer;
  v_request jsonb;
begin
  v_fault := private.reversal_request_fault(p_request);
  if v_fault is not null then
    return private.reversal_refusal(v_fault);
  end if;
  select * into v_reversal from private.kicc_reversal_operations
   where operation_id = (p_request ->> 'operationId')::uuid for update;
  if not found then
    return private.reversal_refusal('REVERSAL_OPERATION_NOT_PREPARED');
  end if;
  v_store := v_reversal.store_id;
  if private.jsonb_text(p_request -> 'storeId') is distinct from v_store::text then
    return private.reversal_refusal('REVERSAL_OPERATION_PAYLOAD_CONFLICT');
  end if;
  v_op := private.reversal_operator(v_store, p_request, 'refund_finalize', v_reversal.order_id::text);
  if v_op.refusal is not null then
    return private.reversal_refusal(v_op.refusal);
  end if;
  if v_reversal.order_id::text <> p_request ->> 'orderId'
     or v_reversal.request_fingerprint <> p_request ->> 'requestFingerprint' then
    return private.reversal_refusal('REVERSAL_OPERATION_PAYLOAD_CONFLICT');
  end if;

  -- The effects as finalised: the plan's entries with their refund evidence.
  if jsonb_typeof(p_request -> 'originEffects') is distinct from 'array' then
    return private.reversal_refusal('INVALID_ORIGIN_PLAN');
  end if;
  for v_effect in select value from jsonb_array_elements(p_request -> 'originEffects') loop
    if private.reversal_plan_entry(v_effect) is null or private.jsonb_text(v_effect -> 'refundApprovalNo') is null
       or v_given ? private.jsonb_text(v_effect -> 'effectId') then
      return private.reversal_refusal('INVALID_ORIGIN_PLAN');
    end if;
    v_given := v_given || jsonb_build_object(private.jsonb_text(v_effect -> 'effectId'),
                                             private.reversal_plan_entry(v_effect));
    v_effects := v_effects || jsonb_build_array(jsonb_build_object(
      'effect_id', private.jsonb_text(v_effect -> 'effectId'), 'kind', v_effect ->> 'kind',
      'amount', private.jsonb_int(v_effect -> 'amount'),
      'source_approval_no', private.jsonb_text(v_effect -> 'sourceApprovalNo'),
      'refund_approval_no', private.jsonb_text(v_effect -> 'refundApprovalNo'),
      'refund_transaction_id', private.jsonb_text(v_effect -> 'refundTransactionId'),
      'refund_transaction_date', private.jsonb_text(v_effect -> 'refundTransactionDate')));
  end loop;
  if (p_request -> 'preCancelledAtOrigin') is distinct from to_jsonb(jsonb_array_length(v_effects) > 0) then
    return private.reversal_refusal('INVALID_ORIGIN_PLAN');
  end if;

  if v_reversal.status = 'finalized' then
    return case when v_reversal.origin_effects = v_effects
                then jsonb_build_object('success', true, 'finalized', true, 'duplicate', true)
                else private.reversal_refusal('REVERSAL_ORIGIN_EVIDENCE_CONFLICT') end;
  elsif v_reversal.status = 'manual_review' then
    return private.reversal_refusal('REVERSAL_OPERATION_MANUAL_REVIEW');
  elsif v_reversal.status = 'voided' then
    return private.reversal_refusal('REVERSAL_OPERATION_PAYLOAD_CONFLICT');
  end if;
  if (select count(*) from jsonb_object_keys(v_given)) <> (select count(*) from jsonb_object_keys(v_reversal.origin_plan)) then
    return private.reversal_refusal('ORIGIN_PLAN_COUNT_MISMATCH');
  elsif v_given <> v_reversal.origin_plan then
    return private.reversal_refusal('ORIGIN_PLAN_EVIDENCE_MISMATCH');
  end if;

  select * into v_order from public.orders where id = v_reversal.order_id for update;
  v_fault := private.reversal_order_refusal(v_order);
  if v_fault is not null then
    return private.reversal_refusal(v_fault);
  end if;
  select * into v_payment from public.payments where order_id = v_order.id order by created_at, id limit 1 for update;
  v_request := v_reversal.request;
  v_lines := private.reversal_refund_lines(v_order.id, v_payment.kicc_raw_response, v_request);
  if v_lines ? 'error' then
    return private.reversal_refusal(v_lines ->> 'error');
  end if;
  v_amount := least(v_reversal.requested_amount,
                    greatest(v_payment.amount - private.refunded_amount(v_payment.kicc_raw_response), 0));
  v_entry := jsonb_build_object(
    'operation_id', v_reversal.operation_id, 'mode', v_request ->> 'mode', 'requested_amount', v_amount,
    'refund_items', v_lines -> 'lines',
    'reason', coalesce(v_request ->> 'refundReason', v_request ->> 'reasonCode'),
    'reason_detail', coalesce(v_request ->> 'reasonMemo', v_request ->> 'reasonDetail'),
    'staff_id', v_op.staff_id, 'processed_by', coalesce(private.jsonb_text(v_request -> 'processedBy'), v_op.staff_name),
    'device_id', v_op.device_id, 'pre_cancelled_at_origin', jsonb_array_length(v_effects) > 0,
    'effects', v_effects, 'refunded_at', now());
  v_history := case when jsonb_typeof(v_payment.kicc_raw_response -> 'cancel_history') = 'array'
                    then v_payment.kicc_raw_response -> 'cancel_history' else '[]'::jsonb end
               || jsonb_build_array(v_entry);
  update public.payments
     set kicc_raw_response = jsonb_set(coalesce(kicc_raw_response, '{}'::jsonb), '{cancel_history}', v_history)
   where id = v_payment.id;
  -- What is left to refund once this is booked, in money and in lines.
  select greatest(v_payment.amount - private.refunded_amount(jsonb_build_object('cancel_history', v_history)), 0)
    into v_left;
  if v_left > 0 and exists (select 1 from public.order_items i where i.order_id = v_order.id
                             and i.quantity > private.refunded_quantity(jsonb_build_object('cancel_history', v_history),
                                                                        i.id)) then
    update public.payments set status = 'partially_refunded' where id = v_payment.id;
    update public.orders set refund_status = 'partial' where id = v_order.id;
  else
    update public.payments set status = 'refunded' where id = v_payment.id;
    update public.orders set refund_status = 'refunded' where id = v_order.id;
  end if;
  if v_request ->> 'mode' = 'cancel' then
    update public.orders set status = 'cancelled' where id = v_order.id;
  end if;
  update private.kicc_reversal_operations
     set status = 'finalized', origin_effects = v_effects, finalized_at = now()
   where operation_id = v_reversal.operation_id;
  perform private.record_staff_action(v_store, v_op,
                                      case when v_request ->> 'mode' = 'cancel' then 'order_cancel' else 'refund' end,
                                      v_order.id::text,
                                      jsonb_build_object('status', v_order.status, 'refund_status', v_order.refund_status),
                                      v_entry);
  return jsonb_build_object('success', true, 'finalized', true, 'duplicate', false, 'refundedAmount', v_amount);
end
$$;

-- Head office's hand on an operation the kiosk could not finish: manual_review
-- keeps the order held while it is reconciled, voided releases it.
create function kiosk_admin.close_reversal_operation(p_operation_id uuid, p_status text) returns void
language plpgsql
set search_path = pg_catalog, private
as $$
begin
  if p_status not in ('manual_review', 'voided') then
    raise exception using errcode = 'P0001', message = 'INVALID_STATUS', detail = 'manual_review or voided.';
  end if;
  update private.kicc_reversal_operations set status = p_status
   where operation_id = p_operation_id and status in ('prepared', 'manual_review');
end
$$;

grant execute on function public.kicc_reversal_prepare(jsonb), public.kicc_reversal_finalize(jsonb) to service_role;
