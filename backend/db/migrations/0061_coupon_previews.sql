set role kiosk_owner;

-- What a barcode or member coupon would take off the cart the kiosk shows,
-- before anything is paid. The order commit checks and books the coupon
-- again; a preview holds nothing.

-- The cart lines of a preview ({menu_id, quantity, total_price} each), with
-- their position from 0 as the kiosk counts them. A line whose menu is no
-- UUID keeps its place but applies to nothing.
create function private.preview_lines(p_items jsonb)
returns table (idx integer, menu_id uuid, quantity integer, total_price integer, unit_price integer)
language plpgsql immutable
set search_path = pg_catalog, private
as $$
declare
  v_item jsonb;
  v_no bigint;
  v_menu text;
begin
  if jsonb_typeof(p_items) is distinct from 'array' or jsonb_array_length(p_items) > 100 then
    raise exception using errcode = 'P0001', message = 'INVALID_ORDER_ITEMS',
      detail = '주문 항목은 100개 이하의 배열이어야 합니다.';
  end if;
  for v_item, v_no in select e.value, e.ordinality from jsonb_array_elements(p_items) with ordinality e loop
    idx := v_no - 1;
    v_menu := private.jsonb_text(v_item -> 'menu_id');
    menu_id := case when v_menu ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                    then v_menu::uuid end;
    quantity := greatest(coalesce(private.jsonb_int(v_item -> 'quantity'), 0), 0);
    total_price := greatest(coalesce(private.jsonb_int(v_item -> 'total_price'), 0), 0);
    unit_price := case when quantity > 0 then total_price / quantity else 0 end;
    return next;
  end loop;
end
$$;

create function private.preview_refusal(p_code text) returns jsonb
language sql immutable
as $$ select jsonb_build_object('ok', false, 'error', p_code) $$;

create function private.preview_barcode_coupon(p_code text, p_store_id uuid, p_items jsonb, p_subtotal integer,
                                               p_device_order_token text default null)
returns jsonb
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
declare
  v_rule private.coupon_rules%rowtype;
  v_refusal text;
  v_indices jsonb;
  v_sum bigint;
  v_dearest integer;
  v_amount integer;
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  select * into v_rule from private.coupon_rules r
   where r.code = upper(btrim(coalesce(p_code, ''))) and r.kind = 'barcode';
  if not found then
    return private.preview_refusal('BARCODE_NOT_FOUND');
  end if;
  v_refusal := private.coupon_refusal(v_rule, p_store_id, 'BARCODE', coalesce(p_subtotal, 0));
  if v_refusal is not null then
    return private.preview_refusal(v_refusal) || jsonb_build_object('batch_name', v_rule.name);
  end if;
  select coalesce(jsonb_agg(l.idx order by l.idx), '[]'::jsonb), coalesce(sum(l.total_price), 0), max(l.unit_price)
    into v_indices, v_sum, v_dearest
    from private.preview_lines(p_items) l
   where l.quantity > 0 and private.coupon_applies_to_menu(null, v_rule.applicable_menu_ids, l.menu_id);
  if v_sum = 0 then
    return private.preview_refusal('NO_ELIGIBLE_ITEMS') || jsonb_build_object('batch_name', v_rule.name);
  end if;
  -- The same amount the order commit books for the coupon.
  v_amount := case lower(v_rule.discount_type)
    when 'percent' then round(v_sum * least(v_rule.discount_value, 100) / 100.0)::integer
    when 'free_item' then v_dearest
    else least(v_rule.discount_value, v_sum)::integer
  end;
  return jsonb_build_object('ok', true, 'discount_amount', v_amount, 'batch_name', v_rule.name,
                            'eligible_line_indices', v_indices, 'discount_type', v_rule.discount_type,
                            'discount_value', v_rule.discount_value);
end
$$;

-- A barcode coupon is a bearer code: counted so that the codes cannot be
-- guessed through the previews.
create function public.preview_barcode_coupon(p_code text, p_store_id uuid, p_items jsonb, p_subtotal integer,
                                              p_device_order_token text default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.take_attempt('coupon_code', p_store_id,
                               private.require_paired_device(p_store_id, p_device_order_token, 'kiosk'));
  return private.preview_barcode_coupon(p_code, p_store_id, p_items, p_subtotal, p_device_order_token);
end
$$;

-- A member coupon (or a stamp reward typed as a coupon) on the unit the
-- checkout would place it on: a stamp reward the cheapest stamp drink, any
-- other coupon the dearest unit it applies to.
create function private.preview_user_coupon(p_code text, p_store_id uuid, p_items jsonb, p_subtotal integer,
                                            p_device_order_token text default null)
returns jsonb
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
declare
  v_rule private.coupon_rules%rowtype;
  v_stamp boolean;
  v_refusal text;
  v_indices jsonb;
  v_unit integer;
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  select * into v_rule from private.coupon_rules r
   where r.code = upper(btrim(coalesce(p_code, ''))) and r.kind in ('member', 'stamp_reward');
  if not found then
    return private.preview_refusal('USER_COUPON_NOT_FOUND');
  end if;
  v_stamp := v_rule.kind = 'stamp_reward';
  v_refusal := private.coupon_refusal(v_rule, p_store_id, 'USER_COUPON', coalesce(p_subtotal, 0));
  if v_refusal is null then
    select coalesce(jsonb_agg(l.idx order by l.idx), '[]'::jsonb),
           case when v_stamp then min(l.unit_price) else max(l.unit_price) end
      into v_indices, v_unit
      from private.preview_lines(p_items) l
     where l.quantity > 0
       and private.coupon_applies_to_menu(v_rule.applicable_scope, v_rule.applicable_menu_ids, l.menu_id);
    if v_unit is null then
      v_refusal := 'NO_ELIGIBLE_ITEMS';
    end if;
  end if;
  return jsonb_build_object(
    'ok', v_refusal is null, 'error', v_refusal,
    'discount_amount', case when v_refusal is null
                            then private.coupon_unit_discount(v_rule.discount_type, v_rule.discount_value, v_unit)
                            else 0 end,
    'coupon_name', v_rule.name, 'eligible_line_indices', coalesce(v_indices, '[]'::jsonb),
    'user_coupon_id', v_rule.id, 'is_stamp_reward', v_stamp, 'discount_type', v_rule.discount_type,
    'discount_value', v_rule.discount_value, 'applicable_menu_ids', to_jsonb(v_rule.applicable_menu_ids),
    'applicable_scope', v_rule.applicable_scope);
end
$$;

-- A member's coupon code is a bearer code too: counted like the barcodes.
create function public.preview_user_coupon(p_code text, p_store_id uuid, p_items jsonb, p_subtotal integer,
                                           p_device_order_token text default null)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.take_attempt('coupon_code', p_store_id,
                               private.require_paired_device(p_store_id, p_device_order_token, 'kiosk'));
  return private.preview_user_coupon(p_code, p_store_id, p_items, p_subtotal, p_device_order_token);
end
$$;

grant execute on function
  public.preview_barcode_coupon(text, uuid, jsonb, integer, text),
  public.preview_user_coupon(text, uuid, jsonb, integer, text)
  to anon, authenticated, service_role;
