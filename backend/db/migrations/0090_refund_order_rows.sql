set role kiosk_owner;

-- What the kiosk's refund screen reads of a store's orders, and the terminal
-- evidence of a payment as the refund reads it. Both need the operator proof
-- of an owner's or manager's PIN check.

-- An amount given as a whole number or as a text of digits (cash receipts
-- carry either), or null.
create function private.jsonb_amount(p jsonb) returns integer
language sql immutable
set search_path = pg_catalog, private
as $$
  select coalesce(private.jsonb_int(p),
                  case when jsonb_typeof(p) = 'string' and btrim(p #>> '{}') ~ '^[0-9]{1,9}$'
                       then btrim(p #>> '{}')::integer end)
$$;

-- The card approval of a card information object: its kicc_terminal object
-- when it has one, else the object itself; null unless the approval number,
-- the transaction id and the transaction date are all there.
create function private.refund_card_evidence(p_info jsonb) returns jsonb
language sql immutable
set search_path = pg_catalog, private
as $$
  select case
    when private.jsonb_text(s -> 'approval_no') is not null and private.jsonb_text(s -> 'transaction_id') is not null
         and private.jsonb_text(s -> 'transaction_date') is not null
      then jsonb_build_object('approval_no', private.jsonb_text(s -> 'approval_no'),
                              'transaction_id', private.jsonb_text(s -> 'transaction_id'),
                              'transaction_date', private.jsonb_text(s -> 'transaction_date'),
                              'payment_method', case when private.jsonb_text(s -> 'payment_method') = 'easy'
                                                     then 'easy' else 'credit' end)
  end
  from (select case when jsonb_typeof(p_info -> 'kicc_terminal') = 'object' then p_info -> 'kicc_terminal'
                    else p_info end as s) x
  where jsonb_typeof(p_info) = 'object'
$$;

-- The cash receipts of a card information object: its cash_receipts list when
-- it is not empty, else its cash_receipt object, else none.
create function private.refund_cash_receipts(p_info jsonb) returns jsonb
language sql immutable
set search_path = pg_catalog
as $$
  select case
    when jsonb_typeof(p_info -> 'cash_receipts') = 'array' and jsonb_array_length(p_info -> 'cash_receipts') > 0
      then p_info -> 'cash_receipts'
    when jsonb_typeof(p_info -> 'cash_receipt') = 'object' then jsonb_build_array(p_info -> 'cash_receipt')
    else '[]'::jsonb
  end
$$;

-- What was refunded of a payment already, from its cancellation history.
create function private.refunded_amount(p_raw jsonb) returns integer
language sql immutable
set search_path = pg_catalog, private
as $$
  select coalesce(sum(greatest(coalesce(private.jsonb_amount(h -> 'requested_amount'), 0), 0)), 0)::integer
    from jsonb_array_elements(case when jsonb_typeof(p_raw -> 'cancel_history') = 'array'
                                   then p_raw -> 'cancel_history' else '[]'::jsonb end) h
$$;

-- Quantities of an order line refunded already, from the cancellation history.
create function private.refunded_quantity(p_raw jsonb, p_item uuid) returns integer
language sql immutable
set search_path = pg_catalog, private
as $$
  select coalesce(sum(greatest(coalesce(private.jsonb_int(i -> 'quantity'), 0), 0)), 0)::integer
    from jsonb_array_elements(case when jsonb_typeof(p_raw -> 'cancel_history') = 'array'
                                   then p_raw -> 'cancel_history' else '[]'::jsonb end) h,
         jsonb_array_elements(case when jsonb_typeof(h -> 'refund_items') = 'array'
                                   then h -> 'refund_items' else '[]'::jsonb end) i
   where private.jsonb_text(i -> 'order_item_id') = p_item::text
$$;

-- A refused staff read: raised, so that the client's call fails with the text
-- staff should read; the code is in the hint.
create function private.raise_operator_refusal(p_refusal text) returns void
language plpgsql
set search_path = pg_catalog
as $$
begin
  raise exception using errcode = '42501', hint = p_refusal,
    message = case p_refusal
      when 'OPERATOR_AUTH_EXPIRED' then '관리자 인증이 만료되었습니다. 다시 PIN 인증해 주세요.'
      when 'STAFF_NOT_AUTHORIZED' then '환불은 매니저/오너만 처리할 수 있습니다.'
      else '관리자 PIN 인증이 필요합니다. 다시 PIN 인증해 주세요.'
    end;
end
$$;

-- The store's orders that may still be refunded, newest first: each with its
-- payments (card information and the cancellation history, never the agent's
-- raw reply) and its lines. A search text matches the order number, the
-- number of the day or the order id.
create function public.kiosk_refund_order_rows(p_store_id uuid, p_device_order_token text, p_operator_token text,
                                               p_device_id text, p_staff_id uuid, p_limit integer default 15,
                                               p_search text default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_op private.operator := private.operator_of(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                               p_staff_id, private.manager_roles());
  v_search text := nullif(btrim(coalesce(p_search, '')), '');
  v_pattern text;
begin
  if v_op.refusal is not null then
    perform private.raise_operator_refusal(v_op.refusal);
  end if;
  if v_search is not null then
    if length(v_search) > 64 then
      raise exception using errcode = 'P0001', message = 'INVALID_SEARCH', detail = '검색어가 너무 깁니다.';
    end if;
    -- The text is matched literally: LIKE's wildcards and escape are quoted.
    v_pattern := '%' || replace(replace(replace(v_search, '\', '\\'), '%', '\%'), '_', '\_') || '%';
  end if;
  return coalesce((
    select jsonb_agg(r.body order by r.created_at desc, r.id)
      from (
        select o.id, o.created_at,
               jsonb_build_object(
                 'id', o.id, 'order_number', o.order_number, 'display_number', o.display_number,
                 'total', o.total_amount, 'created_at', o.created_at, 'refund_status', o.refund_status,
                 'status', o.status, 'channel', o.channel,
                 'payments', coalesce((
                   select jsonb_agg(jsonb_build_object(
                            'id', p.id, 'method', p.method, 'amount', p.amount, 'status', p.status,
                            'paid_at', p.paid_at, 'pg_provider', p.pg_provider, 'card_info', p.card_info,
                            'kicc_raw_response',
                              jsonb_build_object('cancel_history', coalesce(p.kicc_raw_response -> 'cancel_history',
                                                                            '[]'::jsonb)))
                            order by p.created_at, p.id)
                     from public.payments p where p.order_id = o.id), '[]'::jsonb),
                 'order_items', coalesce((
                   select jsonb_agg(jsonb_build_object(
                            'id', i.id, 'menu_name', i.menu_name, 'quantity', i.quantity,
                            'unit_price', i.unit_price, 'total_price', i.total_price)
                            order by i.line_no)
                     from public.order_items i where i.order_id = o.id), '[]'::jsonb)) as body
          from public.orders o
         where o.store_id = p_store_id
           and o.status <> 'cancelled'
           and o.refund_status <> 'refunded'
           and (v_pattern is null or o.order_number ilike v_pattern or o.display_number::text = v_search
                or o.id::text = lower(v_search))
         order by o.created_at desc, o.id
         limit greatest(1, least(coalesce(p_limit, 15), 50))
      ) r), '[]'::jsonb);
end
$$;

-- A simple-pay approval whose number the kiosk never received, proven since
-- by the terminal's last transaction: the number is recorded on the order's
-- payment and the evidence marked complete. A repeat with the same number
-- answers the same; another number for the same payment is refused.
create function public.recover_kicc_terminal_approval(
  p_store_id uuid, p_order_id uuid, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid, p_device_type text, p_approval_no text, p_transaction_id text, p_transaction_date text,
  p_amount integer)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_op private.operator := private.operator_of(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                               p_staff_id, private.manager_roles());
  v_payment public.payments%rowtype;
  v_terminal jsonb;
  v_approval text := btrim(coalesce(p_approval_no, ''));
  v_refusal text;
begin
  if v_op.refusal is not null then
    perform private.record_staff_action(p_store_id, v_op, 'recover_terminal_approval', p_order_id::text, null,
                                        jsonb_build_object('approval_no', v_approval));
    return jsonb_build_object('ok', false, 'error', v_op.refusal);
  end if;
  if coalesce(p_device_type, 'kiosk') <> 'kiosk' or v_approval !~ '^[0-9A-Za-z]{4,12}$'
     or nullif(btrim(coalesce(p_transaction_id, '')), '') is null
     or nullif(btrim(coalesce(p_transaction_date, '')), '') is null or coalesce(p_amount, 0) <= 0 then
    return jsonb_build_object('ok', false, 'error', 'INVALID_RECOVERY_EVIDENCE');
  end if;
  perform 1 from public.orders where id = p_order_id and store_id = p_store_id for update;
  if not found then
    return jsonb_build_object('ok', false, 'error', 'ORDER_NOT_FOUND');
  end if;
  select * into v_payment from public.payments where order_id = p_order_id order by created_at, id limit 1 for update;
  v_terminal := case when jsonb_typeof(v_payment.card_info -> 'kicc_terminal') = 'object'
                     then v_payment.card_info -> 'kicc_terminal' end;
  v_refusal := case
    when v_payment.id is null or v_terminal is null then 'PAYMENT_EVIDENCE_NOT_FOUND'
    when v_payment.method <> 'easy' or coalesce(private.jsonb_text(v_terminal -> 'payment_method'), 'easy') <> 'easy'
      then 'PAYMENT_METHOD_MISMATCH'
    when jsonb_typeof(v_payment.card_info -> 'split_payments') = 'array'
         and jsonb_array_length(v_payment.card_info -> 'split_payments') > 0 then 'PAYMENT_METHOD_MISMATCH'
    when private.jsonb_text(v_terminal -> 'transaction_id') is distinct from btrim(p_transaction_id)
         or private.jsonb_text(v_terminal -> 'transaction_date') is distinct from btrim(p_transaction_date)
         or v_payment.amount <> p_amount then 'RECOVERY_EVIDENCE_MISMATCH'
    when private.jsonb_text(v_terminal -> 'approval_no') is not null
         and private.jsonb_text(v_terminal -> 'approval_no') <> v_approval then 'APPROVAL_ALREADY_RECORDED'
  end;
  if v_refusal is not null then
    return jsonb_build_object('ok', false, 'error', v_refusal);
  end if;
  v_terminal := v_terminal || jsonb_build_object('approval_no', v_approval, 'payment_method', 'easy',
                                                 'evidence_status', 'complete');
  if v_payment.approval_no is distinct from v_approval then
    update public.payments
       set card_info = jsonb_set(card_info, '{kicc_terminal}', v_terminal), approval_no = v_approval
     where id = v_payment.id;
    perform private.record_staff_action(p_store_id, v_op, 'recover_terminal_approval', p_order_id::text,
                                        jsonb_build_object('approval_no', v_payment.approval_no),
                                        jsonb_build_object('approval_no', v_approval));
  end if;
  return jsonb_build_object('ok', true, 'kicc_terminal', v_terminal);
end
$$;

grant execute on function
  public.kiosk_refund_order_rows(uuid, text, text, text, uuid, integer, text),
  public.recover_kicc_terminal_approval(uuid, uuid, text, text, text, uuid, text, text, text, text, integer)
  to anon, authenticated, service_role;
