set role kiosk_owner;

-- Stamps of a committed order: one per stamp-eligible unit that no stamp
-- reward paid for. A full card turns into reward coupons (one free stamp
-- drink each) and starts again.
create function private.earn_order_stamps(p_member uuid, p_store uuid, p_order uuid, p_units integer)
returns jsonb
language plpgsql
set search_path = pg_catalog, private, extensions
as $$
declare
  v_target integer := (private.setting_row()).stamp_target;
  v_validity interval := (private.setting_row()).stamp_reward_validity;
  v_previous integer;
  v_total integer;
  v_rewards integer;
  v_name text;
  v_code text;
begin
  select name into v_name from private.members where id = p_member;
  insert into private.member_stamps (member_id, store_id) values (p_member, p_store)
  on conflict (member_id, store_id) do nothing;
  select stamp_count into v_previous from private.member_stamps
   where member_id = p_member and store_id = p_store for update;
  v_total := v_previous + greatest(p_units, 0);
  v_rewards := v_total / v_target;
  update private.member_stamps set stamp_count = v_total % v_target, updated_at = now()
   where member_id = p_member and store_id = p_store;
  if p_units > 0 then
    insert into private.stamp_ledger (member_id, store_id, order_id, delta, reason)
    values (p_member, p_store, p_order, p_units, 'order');
  end if;
  for i in 1..v_rewards loop
    insert into private.stamp_ledger (member_id, store_id, order_id, delta, reason)
    values (p_member, p_store, p_order, -v_target, 'reward_coupon');
    loop
      v_code := private.new_stamp_reward_code();
      exit when not exists (select 1 from private.coupons where code = v_code);
    end loop;
    insert into private.coupons (kind, code, member_id, name, discount_type, discount_value, applicable_scope,
                                 store_ids, expires_at, source_order_id)
    values ('stamp_reward', v_code, p_member, '스탬프 보상 쿠폰', 'free_item', 0, 'stamp_drinks',
            '{}', now() + v_validity, p_order);
  end loop;
  return jsonb_build_object('success', true, 'user_name', v_name, 'previous_count', v_previous,
                            'added', greatest(p_units, 0), 'current_count', v_total % v_target,
                            'target_count', v_target, 'is_completed', v_rewards > 0,
                            'reward_coupons_issued', v_rewards);
end
$$;

-- The card information as the payment row keeps it: the agent's raw reply
-- moves to kicc_raw_response, the customer's cash-receipt identifier is never
-- kept.
create function private.payment_card_info(p_card_info jsonb) returns jsonb
language sql immutable
set search_path = pg_catalog
as $$
  select case
    when jsonb_typeof(c -> 'cash_receipts') = 'array'
      then jsonb_set(c, '{cash_receipts}',
                     (select coalesce(jsonb_agg(case when jsonb_typeof(r) = 'object' then r - 'identifier' else r end),
                                      '[]'::jsonb)
                        from jsonb_array_elements(c -> 'cash_receipts') r))
    else c
  end
  from (select coalesce(p_card_info, '{}'::jsonb) #- '{kicc_terminal,raw}' #- '{cash_receipt,identifier}' as c) x
$$;

create function private.payment_cash_receipts(p_card_info jsonb) returns jsonb
language sql immutable
set search_path = pg_catalog
as $$
  select case
    when jsonb_typeof(p_card_info -> 'cash_receipts') = 'array' and jsonb_array_length(p_card_info -> 'cash_receipts') > 0
      then (select jsonb_agg(r - 'identifier') from jsonb_array_elements(p_card_info -> 'cash_receipts') r)
    when jsonb_typeof(p_card_info -> 'cash_receipt') = 'object' then jsonb_build_array((p_card_info -> 'cash_receipt') - 'identifier')
    else '[]'::jsonb
  end
$$;

-- The order's commit in one transaction, all or nothing: totals, coupons,
-- gift voucher, prepaid balance and payment evidence are checked and spent,
-- the order gets its number of the day, its lines, payment and discounts are
-- written with the stamps it earns, and the reply is kept for a retry.
create function private.commit_kiosk_order(
  p_terminal uuid, p_store uuid, p_client_order_id uuid, p_lines private.order_line[], p_subtotal integer,
  p_discount integer, p_total integer, p_method text, p_pickup text, p_member_phone text, p_card_info jsonb,
  p_prefix text, p_b2b text, p_barcode text, p_user_code text, p_reward_exclude integer, p_stamp_ids text[],
  p_base integer, p_items jsonb)
returns jsonb
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_member uuid;
  v_discounts jsonb;
  v_coupon_sum integer;
  v_voucher jsonb := p_card_info -> 'inumber_redemption_audit';
  v_voucher_amount integer := 0;
  v_voucher_used integer := 0;
  v_evidence jsonb := p_card_info -> 'kicc_terminal';
  v_balance integer;
  v_date date := (now() at time zone 'Asia/Seoul')::date;
  v_n integer;
  v_display integer;
  v_number text;
  v_wait integer;
  v_order uuid;
  v_item uuid;
  v_line private.order_line;
  -- The kiosk writes the pager number as text, older builds as a number.
  v_pager integer := coalesce(private.jsonb_int(p_card_info -> 'kiosk_pager_number'),
                              case when private.jsonb_text(p_card_info -> 'kiosk_pager_number') ~ '^[0-9]{1,4}$'
                                   then private.jsonb_text(p_card_info -> 'kiosk_pager_number')::integer end);
  v_stamp jsonb;
  v_units integer;
  v_covered integer;
  v_reply jsonb;
  v_cart jsonb;
  v_reasons jsonb := '[]'::jsonb;
  v_voucher_allowed integer := 0;
begin
  if p_member_phone is not null then
    select id into v_member from private.members where phone = p_member_phone;
  end if;

  if coalesce((select sum(l.total_price) from unnest(p_lines) l), 0) <> p_subtotal
     or p_discount < 0 or p_discount > p_subtotal or p_total <> p_subtotal - p_discount then
    perform private.order_reject('INVALID_TOTAL', '주문 금액(합계·할인·결제금액)이 맞지 않습니다.');
  end if;

  v_discounts := private.order_coupon_discounts(p_store, p_client_order_id, p_lines, p_subtotal, v_member,
                                                p_stamp_ids, p_user_code, p_barcode);
  select coalesce(sum((d ->> 'amount')::integer), 0) into v_coupon_sum from jsonb_array_elements(v_discounts) d;
  if p_discount < v_coupon_sum then
    perform private.order_reject('USER_COUPON_DISCOUNT_MISMATCH',
      format('쿠폰 할인(%s원)이 주문의 할인(%s원)과 맞지 않습니다.', v_coupon_sum, p_discount));
  end if;

  -- A voucher on the order must have been redeemed at the broker, online.
  if v_voucher is not null and jsonb_typeof(v_voucher) <> 'null' then
    v_voucher_amount := private.jsonb_int(v_voucher -> 'amount');
    if jsonb_typeof(v_voucher) <> 'object' or coalesce(v_voucher_amount, 0) <= 0
       or private.jsonb_text(v_voucher -> 'coupon_num') is null or private.jsonb_text(v_voucher -> 'comp_code') is null
       or private.jsonb_text(v_voucher -> 'coupon_type') is null
       or private.jsonb_text(v_voucher -> 'brand_auth_code') is null
       or private.jsonb_text(v_voucher -> 'original_auth_code') is null
       or coalesce(private.jsonb_text(v_voucher -> 'result_code'), '') <> '0000' then
      perform private.order_reject('INUMBER_OFFLINE_FALLBACK_FORBIDDEN',
        '기프티콘은 온라인으로 사용 처리된 경우에만 주문에 쓸 수 있습니다.');
    end if;
    v_voucher_used := least(v_voucher_amount, p_discount - v_coupon_sum);
    -- One approval of the broker pays for one order; a repeat of the same
    -- client order id never gets here (it answers the first commit).
    perform pg_advisory_xact_lock(hashtextextended(
      'inumber_approval:' || private.jsonb_text(v_voucher -> 'coupon_num') || ':'
      || private.jsonb_text(v_voucher -> 'brand_auth_code'), 0));
    if exists (select 1 from private.inumber_redemptions r
                where r.coupon_num = private.jsonb_text(v_voucher -> 'coupon_num')
                  and r.brand_auth_code = private.jsonb_text(v_voucher -> 'brand_auth_code')) then
      perform private.order_reject('INUMBER_APPROVAL_ALREADY_USED',
        '이 기프티콘 승인은 이미 다른 주문에 사용되었습니다.');
    end if;
    if private.voucher_redeemed_by_store(p_store, private.jsonb_text(v_voucher -> 'coupon_num'),
                                         private.jsonb_text(v_voucher -> 'brand_auth_code'), v_voucher_amount) then
      v_voucher_allowed := v_voucher_amount
        + case when private.jsonb_text(v_voucher -> 'coupon_type') = '00'
               then (private.setting_row()).voucher_waiver_max else 0 end;
    else
      v_reasons := v_reasons || jsonb_build_array('VOUCHER_NOT_REDEEMED');
    end if;
  end if;

  if p_method = 'store_prepaid' then
    if p_member_phone is null then
      perform private.order_reject('STORE_PREPAID_MEMBER_REQUIRED', '선결제 결제는 회원 전화번호가 필요합니다.');
    end if;
    select balance into v_balance from private.store_prepaid_accounts
     where member_id = v_member and store_id = p_store for update;
    if not found then
      perform private.order_reject('STORE_PREPAID_NOT_FOUND', '이 매장의 선결제 잔액이 없습니다.');
    end if;
    if v_balance < p_total then
      perform private.order_reject('INSUFFICIENT_STORE_PREPAID_BALANCE',
        format('선결제 잔액(%s원)이 결제금액(%s원)보다 적습니다.', v_balance, p_total));
    end if;
  elsif p_method in ('card', 'easy', 'mixed') then
    if p_total > 0 and (jsonb_typeof(v_evidence) is distinct from 'object'
                        or private.jsonb_text(v_evidence -> 'approval_no') is null
                        or private.jsonb_text(v_evidence -> 'transaction_id') is null
                        or private.jsonb_text(v_evidence -> 'transaction_date') is null) then
      perform private.order_reject('PAYMENT_EVIDENCE_REQUIRED', '카드 승인번호·거래번호·거래일시가 필요합니다.');
    end if;
  elsif p_total > 0 then
    perform private.order_reject('PAYMENT_METHOD_NOT_SUPPORTED', format('지원하지 않는 결제수단입니다 (%s).', p_method));
  end if;

  -- The charge is taken by now: what the menu and the discounts do not explain
  -- is kept for head office, never refused.
  v_cart := public.validate_cart_for_payment(p_store, p_items, true, 'kiosk', p_pickup);
  if (v_cart ->> 'success') is distinct from 'true' then
    v_reasons := v_reasons || jsonb_build_array(coalesce(v_cart ->> 'error', 'PRICE_MISMATCH'));
  end if;
  if p_discount > v_coupon_sum + v_voucher_allowed + private.open_group_quotes(p_store, p_terminal) then
    v_reasons := v_reasons || jsonb_build_array('UNEXPLAINED_DISCOUNT');
  end if;

  -- The number of the day within the device's range (or the store's).
  insert into private.order_number_counters as c (store_id, business_date, base, last_number)
  values (p_store, v_date, p_base, 1)
  on conflict (store_id, business_date, base) do update set last_number = c.last_number + 1
  returning last_number into v_n;
  v_display := p_base + ((v_n - 1) % 99) + 1;
  v_number := p_prefix || '-' || lpad(v_display::text, 3, '0');
  select greatest(coalesce(s.kiosk_order_wait_minutes, 10),
                  coalesce((select max(l.prep_minutes) from unnest(p_lines) l), 0))
    into v_wait from public.stores s where s.id = p_store;

  insert into public.orders (store_id, client_order_id, terminal_id, order_number, display_number, business_date,
                             status, channel, dining_option, pickup_type, payment_method, subtotal, discount,
                             total_amount, items, pager_number, table_number, estimated_minutes, member_id,
                             b2b_company_id, order_prefix, order_no_base)
  values (p_store, p_client_order_id, p_terminal, v_number, v_display, v_date, 'pending', 'kiosk',
          case when p_pickup = 'store' then 'dine-in' else 'takeout' end, p_pickup, p_method, p_subtotal, p_discount,
          p_total, p_items, case when v_pager between 1 and 9999 then v_pager end,
          case when v_pager between 1 and 9999 then v_pager::text end, v_wait, v_member, p_b2b, p_prefix,
          nullif(p_base, 0))
  returning id into v_order;
  if jsonb_array_length(v_reasons) > 0 then
    insert into private.order_reviews (order_id, store_id, terminal_id, reasons, cart_check)
    values (v_order, p_store, p_terminal, v_reasons, v_cart);
  end if;

  foreach v_line in array p_lines loop
    insert into public.order_items (order_id, line_no, menu_id, menu_name, quantity, unit_price, total_price,
                                    stamp_eligible, applied_coupon_ids)
    values (v_order, v_line.line_no, v_line.menu_id, v_line.menu_name, v_line.quantity, v_line.unit_price,
            v_line.total_price, v_line.stamp_eligible, v_line.coupon_ids)
    returning id into v_item;
    insert into public.order_item_options (order_item_id, group_id, group_name, choice_id, choice_name, price)
    select v_item, o ->> 'group_id', o ->> 'group_name', o ->> 'choice_id', o ->> 'choice_name', (o ->> 'price')::integer
      from jsonb_array_elements(v_line.options) o;
  end loop;

  insert into public.payments (order_id, store_id, method, amount, pg_provider, approval_no, transaction_id,
                               transaction_date, card_name, card_info, cash_receipts, kicc_raw_response)
  values (v_order, p_store, p_method, p_total,
          case when p_method = 'store_prepaid' then 'store_prepaid'
               when p_method in ('card', 'easy', 'mixed') and v_evidence is not null then 'kicc'
               else 'none' end,
          private.jsonb_text(v_evidence -> 'approval_no'), private.jsonb_text(v_evidence -> 'transaction_id'),
          private.jsonb_text(v_evidence -> 'transaction_date'), private.jsonb_text(v_evidence -> 'card_name'),
          private.payment_card_info(p_card_info), private.payment_cash_receipts(p_card_info),
          jsonb_build_object('raw', v_evidence -> 'raw', 'cancel_history', '[]'::jsonb));

  insert into public.order_discounts (order_id, kind, coupon_id, line_no, amount, label)
  select v_order, d ->> 'kind', (d ->> 'coupon_id')::uuid, (d ->> 'line_no')::integer, (d ->> 'amount')::integer,
         d ->> 'label'
    from jsonb_array_elements(v_discounts) d;
  if v_voucher_used > 0 then
    insert into public.order_discounts (order_id, kind, amount, label) values (v_order, 'gift_voucher', v_voucher_used, '기프티콘');
  end if;
  if p_discount - v_coupon_sum - v_voucher_used > 0 then
    insert into public.order_discounts (order_id, kind, amount)
    values (v_order, 'unverified', p_discount - v_coupon_sum - v_voucher_used);
  end if;
  update private.coupons c
     set status = 'redeemed', redeemed_at = now(), redeemed_order_id = v_order, redeemed_store_id = p_store,
         reserved_client_order_id = null, reserved_until = null
   where c.id in (select (d ->> 'coupon_id')::uuid from jsonb_array_elements(v_discounts) d);

  if v_voucher_amount > 0 then
    insert into private.inumber_redemptions (order_id, store_id, coupon_num, comp_code, coupon_type, amount,
                                             brand_auth_code, original_auth_code)
    values (v_order, p_store, private.jsonb_text(v_voucher -> 'coupon_num'), private.jsonb_text(v_voucher -> 'comp_code'),
            private.jsonb_text(v_voucher -> 'coupon_type'), v_voucher_amount,
            private.jsonb_text(v_voucher -> 'brand_auth_code'), private.jsonb_text(v_voucher -> 'original_auth_code'));
  end if;

  if p_method = 'store_prepaid' and p_total > 0 then
    update private.store_prepaid_accounts set balance = balance - p_total, updated_at = now()
     where member_id = v_member and store_id = p_store
    returning balance into v_balance;
    insert into private.store_prepaid_ledger (member_id, store_id, order_id, delta, balance_after, reason)
    values (v_member, p_store, v_order, -p_total, v_balance, 'order');
  end if;

  if v_member is not null then
    select coalesce(sum(l.quantity), 0) into v_units from unnest(p_lines) l where l.stamp_eligible;
    select count(*) into v_covered from jsonb_array_elements(v_discounts) d
     where d ->> 'kind' = 'stamp_coupon' or (d ->> 'kind' = 'user_coupon'
           and exists (select 1 from private.coupons c where c.id = (d ->> 'coupon_id')::uuid and c.kind = 'stamp_reward'));
    -- Stamps are for money paid on an order that adds up.
    v_stamp := private.earn_order_stamps(v_member, p_store, v_order,
                                         case when p_total = 0 or jsonb_array_length(v_reasons) > 0 then 0
                                              else v_units - greatest(v_covered, coalesce(p_reward_exclude, 0)) end);
  elsif p_member_phone is not null then
    v_stamp := jsonb_build_object('success', false, 'error', 'MEMBER_NOT_FOUND');
  else
    v_stamp := jsonb_build_object('success', false, 'error', 'NO_MEMBER');
  end if;

  v_reply := jsonb_build_object('success', true, 'order_id', v_order, 'order_number', v_number,
                                'display_number', v_display, 'estimated_time', v_wait, 'status', 'pending',
                                'stamp', v_stamp)
             || case when jsonb_array_length(v_reasons) > 0 then jsonb_build_object('review_required', true)
                     else '{}'::jsonb end;
  update public.orders set commit_reply = v_reply where id = v_order;
  return v_reply;
end
$$;

-- Commits a paid kiosk order. Idempotent by the client order id: a repeat
-- answers the first order's reply (with duplicate true) and changes nothing.
-- Business refusals answer {"success": false, "error", "message"} with nothing
-- written; see private.order_reject.
create function public.kiosk_create_order(
  p_store_id uuid,
  p_device_order_token text,
  p_client_order_id uuid,
  p_items jsonb,
  p_subtotal integer,
  p_discount integer,
  p_total integer,
  p_payment_method text,
  p_pickup_type text,
  p_member_phone text default null,
  p_card_info jsonb default null,
  p_order_prefix text default null,
  p_b2b_company_id text default null,
  p_barcode_code text default null,
  p_user_coupon_code text default null,
  p_reward_drink_exclude integer default 0,
  p_stamp_coupon_ids text[] default '{}',
  p_order_no_base integer default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid := private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  v_existing public.orders%rowtype;
  v_method text := lower(btrim(coalesce(p_payment_method, '')));
  v_phone text := nullif(regexp_replace(coalesce(p_member_phone, ''), '[^0-9]', '', 'g'), '');
  v_prefix text := upper(btrim(coalesce(p_order_prefix, '')));
  v_code text;
  v_detail text;
begin
  if p_client_order_id is null then
    perform private.order_reject('CLIENT_ORDER_ID_REQUIRED', '주문 식별자(client_order_id)가 필요합니다.', 'P0001');
  end if;
  if p_subtotal is null or p_discount is null or p_total is null or v_method = '' then
    perform private.order_reject('INVALID_ORDER_AMOUNTS', '주문 금액과 결제수단이 필요합니다.', 'P0001');
  end if;
  if p_pickup_type is null or p_pickup_type not in ('store', 'takeout') then
    perform private.order_reject('INVALID_PICKUP_TYPE', '식사 방법은 store 또는 takeout 이어야 합니다.', 'P0001');
  end if;
  if p_card_info is not null and jsonb_typeof(p_card_info) not in ('object', 'null') then
    perform private.order_reject('INVALID_CARD_INFO', '결제 정보는 객체여야 합니다.', 'P0001');
  end if;
  if v_prefix !~ '^[A-Z0-9]{1,4}$' then
    v_prefix := 'A';
  end if;

  -- One commit per client order id at a time; a repeat waits for the first
  -- and then answers it.
  perform pg_advisory_xact_lock(hashtextextended('kiosk_create_order:' || p_store_id || ':' || p_client_order_id, 0));
  select * into v_existing from public.orders o where o.store_id = p_store_id and o.client_order_id = p_client_order_id;
  if found then
    if v_existing.total_amount <> p_total or v_existing.commit_reply is null then
      return jsonb_build_object('success', false, 'error', 'CLIENT_ORDER_ID_CONFLICT',
        'message', '같은 주문 식별자로 다른 주문이 이미 접수되었습니다.');
    end if;
    return v_existing.commit_reply || jsonb_build_object('duplicate', true);
  end if;

  begin
    return private.commit_kiosk_order(
      v_terminal, p_store_id, p_client_order_id,
      private.read_order_lines(p_store_id, p_items, p_pickup_type),
      p_subtotal, p_discount, p_total, v_method, p_pickup_type, v_phone, nullif(p_card_info, 'null'::jsonb),
      v_prefix, nullif(btrim(p_b2b_company_id), ''), nullif(btrim(p_barcode_code), ''),
      nullif(btrim(p_user_coupon_code), ''), p_reward_drink_exclude, coalesce(p_stamp_coupon_ids, '{}'),
      case when p_order_no_base >= 100 and p_order_no_base <= 9900 and p_order_no_base % 100 = 0
           then p_order_no_base else 0 end,
      p_items);
  exception when sqlstate 'KR001' then
    get stacked diagnostics v_code = message_text, v_detail = pg_exception_detail;
    return jsonb_build_object('success', false, 'error', v_code, 'message', v_detail);
  end;
end
$$;

grant execute on function
  public.kiosk_create_order(uuid, text, uuid, jsonb, integer, integer, integer, text, text, text, jsonb, text, text,
                            text, text, integer, text[], integer)
  to anon, authenticated, service_role;
