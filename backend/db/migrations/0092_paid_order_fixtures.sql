set role kiosk_owner;

-- Paid orders the kiosk does not make itself but meets at refund time:
-- payments split over several cards, earlier partial refunds booked at the
-- counter, approvals recorded without their number. Back office (psql) and the
-- tests add them here; the kiosk only reads them.
--
-- p_order: {"status" (default "completed"), "items": [{"menu_name",
-- "quantity", "unit_price"}], "payment": {"method", "amount" (default the
-- total), "card_info", "paid_at" (default now)},
-- "cancel_history": [{"requested_amount", "refund_items": [{"line" (1-based),
-- "quantity"}]}]}. Answers the order's id; its number is "S-9NN".
create function kiosk_admin.add_paid_order(p_store_id uuid, p_order jsonb) returns uuid
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_date date := (now() at time zone 'Asia/Seoul')::date;
  v_n integer;
  v_display integer;
  v_order uuid;
  v_total integer;
  v_item jsonb;
  v_ids uuid[] := '{}';
  v_id uuid;
  v_history jsonb := '[]'::jsonb;
  v_entry jsonb;
  v_payment jsonb := coalesce(p_order -> 'payment', '{}'::jsonb);
begin
  if jsonb_typeof(p_order -> 'items') is distinct from 'array' or jsonb_array_length(p_order -> 'items') = 0 then
    raise exception using errcode = 'P0001', message = 'INVALID_ORDER_ITEMS', detail = 'items: a non-empty list.';
  end if;
  select coalesce(sum((i ->> 'quantity')::integer * (i ->> 'unit_price')::integer), 0) into v_total
    from jsonb_array_elements(p_order -> 'items') i;
  insert into private.order_number_counters as c (store_id, business_date, base, last_number)
  values (p_store_id, v_date, 900, 1)
  on conflict (store_id, business_date, base) do update set last_number = c.last_number + 1
  returning last_number into v_n;
  v_display := 900 + ((v_n - 1) % 99) + 1;
  insert into public.orders (store_id, order_number, display_number, business_date, status, channel, dining_option,
                             pickup_type, payment_method, subtotal, total_amount, items, order_prefix)
  values (p_store_id, 'S-' || v_display, v_display, v_date, coalesce(p_order ->> 'status', 'completed'), 'kiosk',
          'takeout', 'takeout', coalesce(v_payment ->> 'method', 'card'), v_total, v_total, p_order -> 'items', 'S')
  returning id into v_order;
  for v_item in select value from jsonb_array_elements(p_order -> 'items') loop
    insert into public.order_items (order_id, line_no, menu_name, quantity, unit_price, total_price)
    values (v_order, cardinality(v_ids) + 1, v_item ->> 'menu_name', (v_item ->> 'quantity')::integer,
            (v_item ->> 'unit_price')::integer,
            (v_item ->> 'quantity')::integer * (v_item ->> 'unit_price')::integer)
    returning id into v_id;
    v_ids := v_ids || v_id;
  end loop;
  for v_entry in select value from jsonb_array_elements(coalesce(p_order -> 'cancel_history', '[]'::jsonb)) loop
    v_history := v_history || jsonb_build_array(v_entry || jsonb_build_object(
      'refunded_at', now(),
      'refund_items', coalesce((select jsonb_agg(jsonb_build_object(
                                  'order_item_id', v_ids[(r ->> 'line')::integer], 'quantity', r -> 'quantity'))
                                  from jsonb_array_elements(coalesce(v_entry -> 'refund_items', '[]'::jsonb)) r),
                               '[]'::jsonb)));
  end loop;
  insert into public.payments (order_id, store_id, method, amount, status, paid_at, pg_provider, approval_no,
                               card_info, cash_receipts, kicc_raw_response)
  values (v_order, p_store_id, coalesce(v_payment ->> 'method', 'card'),
          coalesce((v_payment ->> 'amount')::integer, v_total),
          case when jsonb_array_length(v_history) > 0 then 'partially_refunded' else 'paid' end,
          coalesce((v_payment ->> 'paid_at')::timestamptz, now()),
          'kicc', private.refund_card_evidence(v_payment -> 'card_info') ->> 'approval_no',
          private.payment_card_info(v_payment -> 'card_info'), private.payment_cash_receipts(v_payment -> 'card_info'),
          jsonb_build_object('cancel_history', v_history));
  if jsonb_array_length(v_history) > 0 then
    update public.orders set refund_status = 'partial' where id = v_order;
  end if;
  return v_order;
end
$$;
