set role kiosk_owner;

-- A business rule refused the order. kiosk_create_order answers these as
-- {"success": false, "error": code, "message": detail} after undoing its work;
-- malformed arguments are raised as errors (P0001) and credentials as 42501.
create function private.order_reject(p_code text, p_detail text, p_sqlstate text default 'KR001') returns void
language plpgsql
set search_path = pg_catalog
as $$
begin
  raise exception using errcode = p_sqlstate, message = p_code, detail = p_detail;
end
$$;

-- A whole number from a JSON value, or null for anything else.
create function private.jsonb_int(p jsonb) returns integer
language sql immutable
set search_path = pg_catalog
as $$
  select case
    when jsonb_typeof(p) = 'number' and (p #>> '{}')::numeric = trunc((p #>> '{}')::numeric)
         and abs((p #>> '{}')::numeric) <= 2000000000
      then (p #>> '{}')::numeric::integer
  end
$$;

create function private.jsonb_text(p jsonb) returns text
language sql immutable
set search_path = pg_catalog
as $$
  select case when jsonb_typeof(p) in ('string', 'number') then nullif(btrim(p #>> '{}'), '') end
$$;

create type private.order_line as (
  line_no integer,
  menu_id uuid,
  menu_name text,
  quantity integer,
  unit_price integer,
  total_price integer,
  options jsonb,
  coupon_ids uuid[],
  stamp_eligible boolean,
  prep_minutes integer
);

-- The order lines as sent, checked for form, arithmetic and availability.
create function private.read_order_lines(p_store uuid, p_items jsonb, p_pickup text)
returns private.order_line[]
language plpgsql stable
set search_path = pg_catalog, private
as $$
declare
  v_item jsonb;
  v_no bigint;
  v_opt jsonb;
  v_line private.order_line;
  v_lines private.order_line[] := '{}';
  v_menu_text text;
  v_option_sum integer;
  v_price integer;
  v_status public.store_menu_status%rowtype;
  v_name text;
  v_ids jsonb;
begin
  if jsonb_typeof(p_items) is distinct from 'array' or jsonb_array_length(p_items) not between 1 and 100 then
    perform private.order_reject('INVALID_ORDER_ITEMS', '주문 항목은 1~100개여야 합니다.', 'P0001');
  end if;
  for v_item, v_no in select e.value, e.ordinality from jsonb_array_elements(p_items) with ordinality e loop
    v_line := null;
    v_line.line_no := v_no;
    v_menu_text := private.jsonb_text(v_item -> 'menu_id');
    v_line.quantity := private.jsonb_int(v_item -> 'quantity');
    v_line.unit_price := private.jsonb_int(v_item -> 'unit_price');
    v_line.total_price := private.jsonb_int(v_item -> 'total_price');
    if jsonb_typeof(v_item) <> 'object' or v_menu_text is null
       or v_menu_text !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
       or v_line.quantity is null or v_line.quantity not between 1 and 999
       or v_line.unit_price is null or v_line.unit_price < 0 or v_line.total_price is null then
      perform private.order_reject('INVALID_ORDER_ITEMS',
        format('주문 %s번째 항목의 메뉴·수량·금액이 올바르지 않습니다.', v_no), 'P0001');
    end if;
    v_line.menu_id := v_menu_text::uuid;
    if v_line.total_price <> v_line.unit_price::bigint * v_line.quantity then
      perform private.order_reject('INVALID_TOTAL', format('주문 %s번째 항목의 금액 합계가 맞지 않습니다.', v_no));
    end if;

    v_line.options := '[]'::jsonb;
    v_option_sum := 0;
    if jsonb_typeof(v_item -> 'selected_options') = 'array' then
      for v_opt in select value from jsonb_array_elements(v_item -> 'selected_options') loop
        v_price := coalesce(private.jsonb_int(v_opt -> 'price'), -1);
        if jsonb_typeof(v_opt) <> 'object' or v_price < 0 then
          perform private.order_reject('INVALID_ORDER_ITEMS',
            format('주문 %s번째 항목의 옵션이 올바르지 않습니다.', v_no), 'P0001');
        end if;
        v_option_sum := v_option_sum + v_price;
        v_line.options := v_line.options || jsonb_build_array(jsonb_build_object(
          'group_id', private.jsonb_text(v_opt -> 'group_id'), 'group_name', private.jsonb_text(v_opt -> 'group_name'),
          'choice_id', private.jsonb_text(v_opt -> 'choice_id'), 'choice_name', private.jsonb_text(v_opt -> 'choice_name'),
          'price', v_price));
        if exists (select 1 from public.store_option_choice_status s
                    where s.store_id = p_store and s.is_sold_out
                      and s.choice_id = private.jsonb_text(v_opt -> 'choice_id')
                      and (s.option_group_id::text = private.jsonb_text(v_opt -> 'group_id')
                           or s.group_key = private.jsonb_text(v_opt -> 'group_id'))) then
          perform private.order_reject('OPTION_SOLD_OUT',
            format('선택한 옵션(%s)이 품절되었습니다.', private.jsonb_text(v_opt -> 'choice_name')));
        end if;
      end loop;
    end if;
    if v_option_sum > v_line.unit_price then
      perform private.order_reject('INVALID_TOTAL', format('주문 %s번째 항목의 옵션 금액이 단가보다 큽니다.', v_no));
    end if;

    v_ids := v_item -> 'applied_coupon_ids';
    v_line.coupon_ids := '{}';
    if v_ids is not null and jsonb_typeof(v_ids) <> 'null' then
      if jsonb_typeof(v_ids) <> 'array' or exists (
           select 1 from jsonb_array_elements(v_ids) x
            where jsonb_typeof(x) <> 'string'
               or x #>> '{}' !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$') then
        perform private.order_reject('COUPON_ALLOCATION_INVALID', '쿠폰 배정 정보가 올바르지 않습니다.');
      end if;
      select coalesce(array_agg((x #>> '{}')::uuid), '{}') into v_line.coupon_ids from jsonb_array_elements(v_ids) x;
      if cardinality(v_line.coupon_ids) > v_line.quantity then
        perform private.order_reject('COUPON_ALLOCATION_INVALID', '메뉴 1개당 쿠폰 1장만 사용할 수 있습니다.');
      end if;
    end if;

    select m.name into v_name from public.menus m
     where m.id = v_line.menu_id and (m.store_id is null or m.store_id = p_store);
    if not found then
      perform private.order_reject('MENU_NOT_FOUND', format('주문 %s번째 메뉴를 찾을 수 없습니다.', v_no));
    end if;
    v_line.menu_name := coalesce(private.jsonb_text(v_item -> 'menu_name'), v_name);
    select * into v_status from public.store_menu_status s where s.store_id = p_store and s.menu_id = v_line.menu_id;
    if found then
      if v_status.is_sold_out or v_status.stock_quantity = 0 or v_status.sales_status = 'sold_out' then
        perform private.order_reject('MENU_SOLD_OUT', format('%s 메뉴가 품절되었습니다.', v_name));
      end if;
      if coalesce(v_status.sales_status, 'on_sale') <> 'on_sale' then
        perform private.order_reject('MENU_NOT_AVAILABLE', format('%s 메뉴는 지금 판매하지 않습니다.', v_name));
      end if;
      if (p_pickup = 'takeout' and v_status.allow_takeout is false)
         or (p_pickup = 'store' and v_status.allow_dine_in is false) then
        perform private.order_reject('MENU_NOT_AVAILABLE_FOR_PICKUP_TYPE',
          format('%s 메뉴는 지금 %s이 중지되었습니다.', v_name,
                 case when p_pickup = 'takeout' then '포장' else '매장 취식' end));
      end if;
      v_line.prep_minutes := case when v_status.is_slow then v_status.prep_minutes end;
    end if;
    v_line.stamp_eligible := private.is_stamp_eligible(v_line.menu_id);
    v_lines := v_lines || v_line;
  end loop;
  return v_lines;
end
$$;

-- The line that takes a coupon when the kiosk sent no allocation: stamp
-- coupons the cheapest stamp drink left, other coupons the dearest unit they
-- apply to; ties to the lower line.
create function private.pick_coupon_line(p_lines private.order_line[], p_free integer[], p_stamp boolean,
                                         p_scope text, p_menu_ids uuid[])
returns integer
language sql stable
set search_path = pg_catalog, private
as $$
  select l.line_no
    from unnest(p_lines) l
   where p_free[l.line_no] > 0
     and case when p_stamp then l.stamp_eligible
              else private.coupon_applies_to_menu(p_scope, p_menu_ids, l.menu_id) end
   order by case when p_stamp then l.unit_price else -l.unit_price end, l.line_no
   limit 1
$$;

-- Checks and locks the order's coupons and answers the discounts they give,
-- one element per coupon: {kind, coupon_id, line_no, amount, label}.
create function private.order_coupon_discounts(
  p_store uuid, p_client_order_id uuid, p_lines private.order_line[], p_subtotal integer, p_member uuid,
  p_stamp_ids text[], p_user_code text, p_barcode text)
returns jsonb
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_out jsonb := '[]'::jsonb;
  v_ids uuid[];
  v_allocated uuid[];
  v_known uuid[] := '{}';
  v_free integer[];
  v_coupon record;
  v_line private.order_line;
  v_line_no integer;
  v_units integer;
  v_eligible_sum bigint;
  v_amount integer;
  v_code text;
begin
  select coalesce(array_agg(l.quantity order by l.line_no), '{}') into v_free from unnest(p_lines) l;
  select coalesce(array_agg(distinct c), '{}') into v_allocated from unnest(p_lines) l, unnest(l.coupon_ids) c;

  if coalesce(cardinality(p_stamp_ids), 0) > 0 then
    if exists (select 1 from unnest(p_stamp_ids) s
                where s !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$') then
      perform private.order_reject('INVALID_STAMP_REWARD_COUPON_SET', '스탬프 쿠폰 번호가 올바르지 않습니다.');
    end if;
    select array_agg(s::uuid) into v_ids from unnest(p_stamp_ids) s;
    if (select count(distinct x) from unnest(v_ids) x) <> cardinality(v_ids) then
      perform private.order_reject('DUPLICATE_STAMP_COUPON_ID', '같은 스탬프 쿠폰이 두 번 담겼습니다.');
    end if;
    -- Locked in id order, so two orders over the same coupons cannot deadlock.
    perform 1 from private.coupons c where c.id = any (v_ids) order by c.id for update;
    if (select count(*) from private.coupon_rules r
         where r.id = any (v_ids) and r.kind = 'stamp_reward' and r.status = 'active'
           and (r.expires_at is null or r.expires_at > now())
           and (r.starts_at is null or r.starts_at <= now())
           and (cardinality(r.store_ids) = 0 or p_store = any (r.store_ids))) <> cardinality(v_ids) then
      perform private.order_reject('INVALID_STAMP_REWARD_COUPON_SET',
        '사용할 수 없는 스탬프 쿠폰이 있습니다 (사용됨·만료·다른 매장).');
    end if;
    if exists (select 1 from private.coupons c where c.id = any (v_ids) and c.member_id <> p_member) then
      perform private.order_reject('STAMP_COUPON_OWNER_MISMATCH', '다른 회원의 스탬프 쿠폰입니다.');
    end if;
    if exists (select 1 from private.coupons c where c.id = any (v_ids)
                and c.reserved_client_order_id is distinct from p_client_order_id
                and c.reserved_until > now()) then
      perform private.order_reject('COUPON_RESERVED_FOR_PAYMENT', '다른 결제에 사용 중인 쿠폰입니다.');
    end if;
    select coalesce(sum(l.quantity), 0) into v_units from unnest(p_lines) l where l.stamp_eligible;
    if cardinality(v_ids) > v_units then
      perform private.order_reject('STAMP_COUPON_EXCEEDS_ELIGIBLE_ITEMS', '스탬프 쿠폰으로 교환할 음료가 부족합니다.');
    end if;
    v_known := v_ids;
    for v_coupon in select r.* from unnest(v_ids) with ordinality u(id, n) join private.coupon_rules r on r.id = u.id
                     order by u.n loop
      v_line_no := null;
      if cardinality(v_allocated) > 0 then
        select l.line_no into v_line_no from unnest(p_lines) l where v_coupon.id = any (l.coupon_ids) limit 1;
        if v_line_no is null then
          perform private.order_reject('COUPON_ALLOCATION_INVALID', '배정되지 않은 스탬프 쿠폰이 있습니다.');
        end if;
        if not p_lines[v_line_no].stamp_eligible then
          perform private.order_reject('COUPON_LINE_NOT_ELIGIBLE', '스탬프 쿠폰은 적립 대상 음료에만 쓸 수 있습니다.');
        end if;
      else
        v_line_no := private.pick_coupon_line(p_lines, v_free, true, null, null);
        v_free[v_line_no] := v_free[v_line_no] - 1;
      end if;
      v_out := v_out || jsonb_build_array(jsonb_build_object(
        'kind', 'stamp_coupon', 'coupon_id', v_coupon.id, 'line_no', v_line_no, 'label', v_coupon.name,
        'amount', private.coupon_unit_discount(v_coupon.discount_type, v_coupon.discount_value,
                                               p_lines[v_line_no].unit_price)));
    end loop;
  end if;

  if p_user_code is not null and p_barcode is not null then
    perform private.order_reject('COUPON_SUBMITTED_TWICE', '쿠폰은 주문당 하나만 쓸 수 있습니다.');
  end if;

  if p_user_code is not null then
    v_code := upper(p_user_code);
    perform 1 from private.coupons c where c.code = v_code and c.kind in ('member', 'stamp_reward') for update;
    select r.* into v_coupon from private.coupon_rules r where r.code = v_code and r.kind in ('member', 'stamp_reward');
    if not found then
      perform private.order_reject('USER_COUPON_NOT_FOUND', '사용 가능한 쿠폰을 찾을 수 없습니다.');
    elsif v_coupon.id = any (v_known) then
      perform private.order_reject('COUPON_SUBMITTED_TWICE', '같은 쿠폰이 두 번 담겼습니다.');
    elsif v_coupon.kind = 'stamp_reward' and v_coupon.member_id <> p_member then
      perform private.order_reject('STAMP_COUPON_OWNER_MISMATCH', '다른 회원의 스탬프 쿠폰입니다.');
    elsif v_coupon.status = 'redeemed' then
      perform private.order_reject('USER_COUPON_REDEEMED', '이미 사용된 쿠폰입니다.');
    elsif v_coupon.status = 'revoked' then
      perform private.order_reject('USER_COUPON_REVOKED', '사용할 수 없는(회수된) 쿠폰입니다.');
    elsif v_coupon.expires_at <= now() or v_coupon.starts_at > now() then
      perform private.order_reject('USER_COUPON_EXPIRED', '만료된 쿠폰입니다.');
    elsif cardinality(v_coupon.store_ids) > 0 and not p_store = any (v_coupon.store_ids) then
      perform private.order_reject('STORE_NOT_ELIGIBLE', '이 매장에서 사용할 수 없는 쿠폰입니다.');
    elsif v_coupon.reserved_client_order_id is distinct from p_client_order_id and v_coupon.reserved_until > now() then
      perform private.order_reject('COUPON_RESERVED_FOR_PAYMENT', '다른 결제에 사용 중인 쿠폰입니다.');
    elsif p_subtotal < v_coupon.min_order_amount then
      perform private.order_reject('MIN_ORDER_AMOUNT_NOT_MET', '최소 주문금액에 미달합니다.');
    end if;
    v_known := v_known || v_coupon.id;
    if cardinality(v_allocated) > 0 then
      select l.line_no into v_line_no from unnest(p_lines) l where v_coupon.id = any (l.coupon_ids) limit 1;
      if v_line_no is null then
        perform private.order_reject('COUPON_ALLOCATION_INVALID', '배정되지 않은 쿠폰이 있습니다.');
      end if;
      if not private.coupon_applies_to_menu(v_coupon.applicable_scope, v_coupon.applicable_menu_ids,
                                            p_lines[v_line_no].menu_id) then
        perform private.order_reject('COUPON_LINE_NOT_ELIGIBLE', '쿠폰을 쓸 수 없는 메뉴에 배정되었습니다.');
      end if;
    else
      v_line_no := private.pick_coupon_line(p_lines, v_free, false, v_coupon.applicable_scope,
                                            v_coupon.applicable_menu_ids);
      if v_line_no is null then
        perform private.order_reject('NO_ELIGIBLE_ITEMS', '현재 주문에 적용 가능한 메뉴가 없습니다.');
      end if;
    end if;
    v_out := v_out || jsonb_build_array(jsonb_build_object(
      'kind', 'user_coupon', 'coupon_id', v_coupon.id, 'line_no', v_line_no, 'label', v_coupon.name,
      'amount', private.coupon_unit_discount(v_coupon.discount_type, v_coupon.discount_value,
                                             p_lines[v_line_no].unit_price)));
  end if;

  if p_barcode is not null then
    v_code := upper(p_barcode);
    perform 1 from private.coupons c where c.code = v_code and c.kind = 'barcode' for update;
    select r.* into v_coupon from private.coupon_rules r where r.code = v_code and r.kind = 'barcode';
    if not found then
      perform private.order_reject('BARCODE_NOT_FOUND', '존재하지 않는 바코드입니다.');
    elsif v_coupon.status = 'redeemed' then
      perform private.order_reject('BARCODE_REDEEMED', '이미 사용된 바코드입니다.');
    elsif v_coupon.status = 'revoked' then
      perform private.order_reject('BARCODE_REVOKED', '폐기된 바코드입니다.');
    elsif v_coupon.expires_at <= now() then
      perform private.order_reject('BARCODE_EXPIRED', '만료된 바코드입니다.');
    elsif not v_coupon.batch_active then
      perform private.order_reject('BATCH_INACTIVE', '비활성화된 캠페인의 바코드입니다.');
    elsif v_coupon.batch_starts_at > now() then
      perform private.order_reject('BATCH_NOT_STARTED', '아직 시작 전인 캠페인입니다.');
    elsif v_coupon.batch_ends_at <= now() then
      perform private.order_reject('BATCH_EXPIRED', '만료된 캠페인입니다.');
    elsif cardinality(v_coupon.store_ids) > 0 and not p_store = any (v_coupon.store_ids) then
      perform private.order_reject('STORE_NOT_ELIGIBLE', '이 매장에서 사용할 수 없는 쿠폰입니다.');
    elsif v_coupon.reserved_client_order_id is distinct from p_client_order_id and v_coupon.reserved_until > now() then
      perform private.order_reject('COUPON_RESERVED_FOR_PAYMENT', '다른 결제에 사용 중인 쿠폰입니다.');
    elsif p_subtotal < v_coupon.min_order_amount then
      perform private.order_reject('MIN_ORDER_AMOUNT_NOT_MET', '최소 주문금액에 미달합니다.');
    end if;
    select coalesce(sum(l.total_price), 0) into v_eligible_sum from unnest(p_lines) l
     where private.coupon_applies_to_menu(null, v_coupon.applicable_menu_ids, l.menu_id);
    if v_eligible_sum = 0 then
      perform private.order_reject('NO_ELIGIBLE_ITEMS', '현재 주문에 적용 가능한 메뉴가 없습니다.');
    end if;
    v_amount := case lower(v_coupon.discount_type)
      when 'percent' then round(v_eligible_sum * least(v_coupon.discount_value, 100) / 100.0)::integer
      when 'free_item' then (select max(l.unit_price) from unnest(p_lines) l
                              where private.coupon_applies_to_menu(null, v_coupon.applicable_menu_ids, l.menu_id))
      else least(v_coupon.discount_value, v_eligible_sum)::integer
    end;
    v_out := v_out || jsonb_build_array(jsonb_build_object(
      'kind', 'barcode_coupon', 'coupon_id', v_coupon.id, 'line_no', null, 'label', v_coupon.name,
      'amount', v_amount));
  end if;

  if exists (select 1 from unnest(v_allocated) a where not a = any (v_known)) then
    perform private.order_reject('COUPON_ALLOCATION_INVALID', '주문에 없는 쿠폰이 메뉴에 배정되었습니다.');
  end if;
  return v_out;
end
$$;
