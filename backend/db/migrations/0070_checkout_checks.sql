set role kiosk_owner;

-- The two checks the kiosk runs before it sends a charge to the terminal:
-- the cart against the menu as the store sells it now (prices, options, sold
-- out, pickup), and the coupons of the sale. Neither writes anything; both
-- answer {"success": false, "error": code, "message": detail} for a refusal.

create function private.cart_refusal(p_code text, p_detail text, p_line bigint default null) returns jsonb
language sql immutable
set search_path = pg_catalog
as $$
  select jsonb_build_object('success', false, 'error', p_code, 'message', p_detail)
         || case when p_line is null then '{}'::jsonb else jsonb_build_object('line', p_line) end
$$;

-- The price of a choice the customer picked, as the kiosk's menu shows it: the
-- store's own price for a choice of a current master group, else the price the
-- menu's option snapshot (or the master group) carries. Null when it has none.
create function private.choice_price(p_store uuid, p_group_id text, p_choice jsonb, p_is_master boolean)
returns integer
language sql stable
set search_path = pg_catalog, private
as $$
  select coalesce(
    case when p_is_master then
      (select round(p.price)::integer from public.store_option_choice_prices p
        where p.store_id = p_store and p.option_group_id::text = p_group_id and p.choice_id = p_choice ->> 'id')
    end,
    case when jsonb_typeof(p_choice -> 'price') = 'number' then round((p_choice ->> 'price')::numeric)::integer
         when (p_choice ->> 'price') ~ '^-?[0-9]+(\.[0-9]+)?$' then round((p_choice ->> 'price')::numeric)::integer
    end)
$$;

create function public.validate_cart_for_payment(
  p_store_id uuid,
  p_items jsonb,
  p_validate_prices boolean default true,
  p_channel text default 'kiosk',
  p_pickup_type text default 'store')
returns jsonb
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
declare
  v_menu public.menus%rowtype;
  v_status public.store_menu_status%rowtype;
  v_item jsonb;
  v_no bigint;
  v_opt jsonb;
  v_menu_text text;
  v_qty integer;
  v_unit integer;
  v_total integer;
  v_base integer;
  v_sum integer;
  v_group jsonb;
  v_choice jsonb;
  v_gid text;
  v_cid text;
  v_price integer;
  v_master jsonb;
  v_is_master boolean;
  v_channel text := lower(btrim(coalesce(p_channel, 'kiosk')));
  v_pickup text := case when p_pickup_type = 'takeout' then 'takeout' else 'store' end;
begin
  if p_store_id is null or not exists (select 1 from public.stores s where s.id = p_store_id) then
    return private.cart_refusal('STORE_NOT_FOUND', '매장을 찾을 수 없습니다.');
  end if;
  if jsonb_typeof(p_items) is distinct from 'array' or jsonb_array_length(p_items) not between 1 and 100 then
    return private.cart_refusal('INVALID_ORDER_ITEMS', '주문 항목은 1~100개여야 합니다.');
  end if;

  for v_item, v_no in select e.value, e.ordinality from jsonb_array_elements(p_items) with ordinality e loop
    v_menu_text := private.jsonb_text(v_item -> 'menu_id');
    v_qty := private.jsonb_int(v_item -> 'quantity');
    v_unit := private.jsonb_int(v_item -> 'unit_price');
    v_total := private.jsonb_int(v_item -> 'total_price');
    if jsonb_typeof(v_item) <> 'object' or v_menu_text is null
       or v_menu_text !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
       or v_qty is null or v_qty not between 1 and 999 then
      return private.cart_refusal('INVALID_ORDER_ITEMS',
        format('주문 %s번째 항목의 메뉴·수량이 올바르지 않습니다.', v_no), v_no);
    end if;

    select * into v_menu from public.menus m
     where m.id = v_menu_text::uuid and (m.store_id is null or m.store_id = p_store_id);
    if not found then
      return private.cart_refusal('MENU_NOT_FOUND', format('주문 %s번째 메뉴를 찾을 수 없습니다.', v_no), v_no);
    end if;
    select * into v_status from public.store_menu_status s
     where s.store_id = p_store_id and s.menu_id = v_menu.id;
    if found then
      if v_status.is_sold_out or v_status.stock_quantity = 0 or v_status.sales_status = 'sold_out' then
        return private.cart_refusal('MENU_SOLD_OUT', format('%s 메뉴가 품절되었습니다.', v_menu.name), v_no);
      end if;
      if coalesce(v_status.sales_status, 'on_sale') <> 'on_sale'
         or (v_status.channel_exposure is not null and not v_channel = any (v_status.channel_exposure)) then
        return private.cart_refusal('MENU_NOT_AVAILABLE', format('%s 메뉴는 지금 판매하지 않습니다.', v_menu.name), v_no);
      end if;
      if (v_pickup = 'takeout' and v_status.allow_takeout is false)
         or (v_pickup = 'store' and v_status.allow_dine_in is false) then
        return private.cart_refusal('MENU_NOT_AVAILABLE_FOR_PICKUP_TYPE',
          format('%s 메뉴는 지금 %s이 중지되었습니다.', v_menu.name,
                 case when v_pickup = 'takeout' then '포장' else '매장 취식' end), v_no);
      end if;
    end if;

    v_sum := 0;
    for v_opt in select value from jsonb_array_elements(
                   case when jsonb_typeof(v_item -> 'selected_options') = 'array'
                        then v_item -> 'selected_options' else '[]'::jsonb end) loop
      v_gid := private.jsonb_text(v_opt -> 'group_id');
      v_cid := private.jsonb_text(v_opt -> 'choice_id');
      if v_gid is null then
        return private.cart_refusal('OPTION_GROUP_ID_REQUIRED', format('주문 %s번째 항목의 옵션 그룹이 없습니다.', v_no), v_no);
      end if;
      if v_cid is null then
        return private.cart_refusal('OPTION_CHOICE_ID_REQUIRED', format('주문 %s번째 항목의 옵션 선택이 없습니다.', v_no), v_no);
      end if;
      select g.value into v_group from jsonb_array_elements(
               case when jsonb_typeof(v_menu.options) = 'array' then v_menu.options else '[]'::jsonb end) g
       where g.value ->> 'id' = v_gid limit 1;
      if v_group is null then
        return private.cart_refusal('OPTION_GROUP_NOT_FOUND',
          format('%s 메뉴에 없는 옵션 그룹입니다.', v_menu.name), v_no);
      end if;
      select to_jsonb(o) into v_master from public.option_groups o where o.id::text = lower(v_gid);
      v_is_master := v_master is not null;
      select c.value into v_choice from jsonb_array_elements(
               case when jsonb_typeof(v_group -> 'choices') = 'array' then v_group -> 'choices' else '[]'::jsonb end) c
       where c.value ->> 'id' = v_cid limit 1;
      if v_choice is null and v_is_master then
        select c.value into v_choice from jsonb_array_elements(v_master -> 'choices') c
         where c.value ->> 'id' = v_cid limit 1;
      end if;
      if v_choice is null then
        return private.cart_refusal('OPTION_CHOICE_NOT_FOUND',
          format('%s 메뉴에 없는 옵션입니다.', v_menu.name), v_no);
      end if;
      if exists (select 1 from public.store_option_choice_status s
                  where s.store_id = p_store_id and s.choice_id = v_cid
                    and (s.is_sold_out or s.stock_quantity = 0)
                    and (s.option_group_id::text = lower(v_gid) or s.group_key = v_gid
                         or s.group_key = v_group ->> 'name')) then
        return private.cart_refusal('OPTION_SOLD_OUT',
          format('선택한 옵션(%s)이 품절되었습니다.', coalesce(v_choice ->> 'name', v_cid)), v_no);
      end if;
      if coalesce(p_validate_prices, true) then
        v_price := private.choice_price(p_store_id, lower(v_gid), v_choice, v_is_master);
        if v_price is null then
          return private.cart_refusal('PRICE_NOT_CONFIGURED',
            format('옵션(%s)의 가격이 정해지지 않았습니다.', coalesce(v_choice ->> 'name', v_cid)), v_no);
        end if;
        if private.jsonb_int(v_opt -> 'price') is distinct from v_price then
          return private.cart_refusal('PRICE_MISMATCH',
            format('옵션(%s)의 가격이 바뀌었습니다.', coalesce(v_choice ->> 'name', v_cid)), v_no);
        end if;
        v_sum := v_sum + v_price;
      end if;
    end loop;

    if coalesce(p_validate_prices, true) then
      select coalesce(
               case when v_pickup = 'takeout' then
                 (select t.takeout_price from public.store_menu_takeout_prices t
                   where t.store_id = p_store_id and t.menu_id = v_menu.id) end,
               (select p.sale_price from public.store_menu_prices p
                 where p.store_id = p_store_id and p.menu_id = v_menu.id),
               v_menu.price)
        into v_base;
      if v_unit is distinct from v_base + v_sum or v_total is distinct from (v_base + v_sum) * v_qty then
        return private.cart_refusal('PRICE_MISMATCH', format('%s 메뉴의 가격이 바뀌었습니다.', v_menu.name), v_no);
      end if;
    end if;
  end loop;
  return jsonb_build_object('success', true);
end
$$;

-- The coupons of a sale, checked as the order commit will check them, with
-- nothing reserved or redeemed. A question the back end cannot decide now (a
-- coupon locked by a commit under way) answers "indeterminate": the kiosk then
-- goes on and the commit decides.
create function private.kiosk_preflight_checkout(
  p_store_id uuid,
  p_device_order_token text,
  p_items jsonb,
  p_subtotal integer,
  p_discount integer,
  p_total integer,
  p_used_points integer default 0,
  p_member_phone text default null,
  p_payment_method text default null,
  p_barcode_code text default null,
  p_user_coupon_code text default null,
  p_stamp_coupon_ids text[] default '{}')
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_lines private.order_line[];
  v_phone text := nullif(regexp_replace(coalesce(p_member_phone, ''), '[^0-9]', '', 'g'), '');
  v_member uuid;
  v_discounts jsonb;
  v_coupon_sum integer;
  v_code text;
  v_detail text;
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  if coalesce(p_used_points, 0) <> 0 then
    return private.cart_refusal('POINTS_NOT_SUPPORTED', '키오스크에서는 포인트를 사용할 수 없습니다.');
  end if;
  -- A commit holding one of the coupons is waited for briefly, not without end.
  set local lock_timeout = '2s';
  begin
    v_lines := private.read_order_lines(p_store_id, p_items, null);
    if p_subtotal is null or p_discount is null or p_total is null
       or coalesce((select sum(l.total_price) from unnest(v_lines) l), 0) <> p_subtotal
       or p_discount < 0 or p_discount > p_subtotal or p_total <> p_subtotal - p_discount then
      return private.cart_refusal('INVALID_TOTAL', '주문 금액(합계·할인·결제금액)이 맞지 않습니다.');
    end if;
    if v_phone is not null then
      select m.id into v_member from private.members m where m.phone = v_phone;
    end if;
    v_discounts := private.order_coupon_discounts(p_store_id, null, v_lines, p_subtotal, v_member,
                                                  coalesce(p_stamp_coupon_ids, '{}'),
                                                  nullif(btrim(p_user_coupon_code), ''),
                                                  nullif(btrim(p_barcode_code), ''));
  exception
    when sqlstate 'KR001' or sqlstate 'P0001' then
      get stacked diagnostics v_code = message_text, v_detail = pg_exception_detail;
      return private.cart_refusal(v_code, v_detail);
    when lock_not_available then
      return jsonb_build_object('success', false, 'indeterminate', true, 'error', 'COUPON_LOCKED',
                                'message', '다른 결제가 쿠폰을 확인하고 있습니다.');
  end;
  select coalesce(sum((d ->> 'amount')::integer), 0) into v_coupon_sum from jsonb_array_elements(v_discounts) d;
  if p_discount < v_coupon_sum then
    return private.cart_refusal('USER_COUPON_DISCOUNT_MISMATCH',
      format('쿠폰 할인(%s원)이 주문의 할인(%s원)과 맞지 않습니다.', v_coupon_sum, p_discount));
  end if;
  return jsonb_build_object('success', true, 'coupon_discount', v_coupon_sum);
end
$$;

-- The pre-flight answers whether a coupon code exists as well: counted when
-- the sale carries one.
create function public.kiosk_preflight_checkout(
  p_store_id uuid,
  p_device_order_token text,
  p_items jsonb,
  p_subtotal integer,
  p_discount integer,
  p_total integer,
  p_used_points integer default 0,
  p_member_phone text default null,
  p_payment_method text default null,
  p_barcode_code text default null,
  p_user_coupon_code text default null,
  p_stamp_coupon_ids text[] default '{}')
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid := private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
begin
  if nullif(btrim(p_barcode_code), '') is not null or nullif(btrim(p_user_coupon_code), '') is not null then
    perform private.take_attempt('coupon_code', p_store_id, v_terminal);
  end if;
  return private.kiosk_preflight_checkout(p_store_id, p_device_order_token, p_items, p_subtotal, p_discount,
                                          p_total, p_used_points, p_member_phone, p_payment_method,
                                          p_barcode_code, p_user_coupon_code, p_stamp_coupon_ids);
end
$$;

grant execute on function
  public.validate_cart_for_payment(uuid, jsonb, boolean, text, text),
  public.kiosk_preflight_checkout(uuid, text, jsonb, integer, integer, integer, integer, text, text, text, text,
                                  text[])
  to anon, authenticated, service_role;
