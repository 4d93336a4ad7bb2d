set role kiosk_owner;

-- The record-only binding of a redeemed gift voucher to its order, as the
-- server function "inumber-coupon" runs it (service role only): begin checks
-- the device, the order and the voucher, and refuses an approval another
-- order holds; finish records the broker's answer.
create function public.inumber_record_only_begin(
  p_store_id uuid, p_device_order_token text, p_order_id uuid, p_coupon_num text, p_comp_code text,
  p_coupon_type text, p_auth_price integer, p_brand_auth_code text, p_original_auth_code text)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_row private.inumber_redemptions%rowtype;
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  if not exists (select 1 from public.orders where id = p_order_id and store_id = p_store_id) then
    return jsonb_build_object('ok', false, 'error', 'INUMBER_RECORD_ONLY_ORDER_NOT_FOUND');
  end if;
  perform pg_advisory_xact_lock(hashtextextended('inumber_approval:' || p_coupon_num || ':' || p_brand_auth_code, 0));
  insert into private.inumber_redemptions (order_id, store_id, coupon_num, comp_code, coupon_type, amount,
                                           brand_auth_code, original_auth_code)
  values (p_order_id, p_store_id, p_coupon_num, p_comp_code, p_coupon_type, p_auth_price, p_brand_auth_code,
          p_original_auth_code)
  on conflict do nothing;
  select * into v_row from private.inumber_redemptions where order_id = p_order_id for update;
  if not found or v_row.coupon_num <> p_coupon_num or v_row.comp_code <> p_comp_code
     or v_row.amount <> p_auth_price or v_row.brand_auth_code <> p_brand_auth_code
     or v_row.original_auth_code <> p_original_auth_code then
    return jsonb_build_object('ok', false, 'error', 'INUMBER_RECORD_ONLY_ORDER_CONFLICT');
  end if;
  return jsonb_build_object('ok', true, 'redemption_id', v_row.id, 'status', v_row.status);
end
$$;

create function public.inumber_record_only_finish(p_redemption_id uuid, p_broker_reply jsonb) returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
begin
  update private.inumber_redemptions
     set status = 'record_only_applied', broker_reply = p_broker_reply, bound_at = coalesce(bound_at, now())
   where id = p_redemption_id;
  return jsonb_build_object('ok', found);
end
$$;

grant execute on function
  public.inumber_record_only_begin(uuid, text, uuid, text, text, text, integer, text, text),
  public.inumber_record_only_finish(uuid, jsonb)
  to service_role;
