set role kiosk_owner;

-- The order a kiosk committed, found by its client order id (or, for an
-- order known by id, by that). Null when there is none.
create function public.kiosk_read_tracked_order(
  p_store_id uuid, p_device_order_token text, p_client_order_id uuid,
  p_expected_total integer default null, p_order_id uuid default null)
returns jsonb
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
declare
  v_order public.orders%rowtype;
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  select * into v_order from public.orders o
   where o.store_id = p_store_id
     and (o.client_order_id = p_client_order_id or (p_client_order_id is null and o.id = p_order_id))
   order by (o.client_order_id = p_client_order_id) desc nulls last
   limit 1;
  if not found then
    return null;
  end if;
  return jsonb_build_object('id', v_order.id, 'status', v_order.status, 'estimated_time', v_order.estimated_minutes,
                            'channel', v_order.channel, 'total', v_order.total_amount,
                            'order_number', v_order.order_number, 'display_number', v_order.display_number);
end
$$;

create function public.kiosk_set_order_language(p_store_id uuid, p_order_id uuid, p_language text,
                                                p_device_order_token text)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_lang text := lower(btrim(coalesce(p_language, '')));
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  if v_lang not in ('ko', 'en', 'zh', 'ja') then
    return jsonb_build_object('success', false, 'error', 'UNSUPPORTED_LANGUAGE');
  end if;
  update public.orders set language = v_lang where id = p_order_id and store_id = p_store_id;
  if not found then
    return jsonb_build_object('success', false, 'error', 'ORDER_NOT_FOUND');
  end if;
  return jsonb_build_object('success', true, 'order_id', p_order_id, 'language', v_lang);
end
$$;

grant execute on function
  public.kiosk_read_tracked_order(uuid, text, uuid, integer, uuid),
  public.kiosk_set_order_language(uuid, uuid, text, text)
  to anon, authenticated, service_role;
