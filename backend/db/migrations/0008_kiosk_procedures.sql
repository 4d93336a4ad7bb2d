set role kiosk_owner;

-- The store's menu version: the chain-wide counter and the store's own, so a
-- change of either is seen. Compared by the kiosk only for equality.
create function public.get_store_menu_version(p_store_id uuid) returns text
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
declare
  v_version text;
begin
  select format('%s.%s', g.version, coalesce(s.version, 0))
    into v_version
    from private.menu_versions g
    left join private.menu_versions s on s.scope = p_store_id::text
   where g.scope = 'global'
     and exists (select 1 from public.stores st where st.id = p_store_id);
  if v_version is null then
    raise exception using errcode = 'P0001', message = 'STORE_NOT_FOUND',
      detail = '매장을 찾을 수 없습니다.';
  end if;
  return v_version;
end
$$;

create function public.kiosk_create_staff_call(p_store_id uuid, p_device_order_token text) returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid := private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  v_call public.staff_calls%rowtype;
begin
  insert into public.staff_calls (store_id, terminal_id) values (p_store_id, v_terminal)
  returning * into v_call;
  return jsonb_build_object('success', true, 'call_id', v_call.id, 'created_at', v_call.created_at);
end
$$;

create function public.terminal_set_pager_number(p_store_id uuid, p_order_id uuid, p_pager_number integer,
                                                 p_device_order_token text)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_order public.orders%rowtype;
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  if p_pager_number is null or p_pager_number not between 1 and 9999 then
    raise exception using errcode = 'P0001', message = 'INVALID_PAGER_NUMBER',
      detail = '진동벨 번호는 1~9999로 입력해 주세요.';
  end if;
  update public.orders
     set pager_number = p_pager_number, table_number = p_pager_number::text
   where id = p_order_id and store_id = p_store_id
  returning * into v_order;
  if not found then
    raise exception using errcode = 'P0001', message = 'ORDER_NOT_FOUND',
      detail = '이 매장의 주문을 찾을 수 없습니다.';
  end if;
  return jsonb_build_object('success', true, 'order_id', v_order.id,
                            'pager_number', v_order.pager_number, 'table_number', v_order.table_number);
end
$$;

create function public.terminal_get_pos_lan_address(p_store_id uuid, p_device_order_token text) returns text
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
begin
  perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  return coalesce((select lan_address from private.store_pos_terminals where store_id = p_store_id), '');
end
$$;

grant execute on function public.get_store_menu_version(uuid),
  public.kiosk_create_staff_call(uuid, text),
  public.terminal_set_pager_number(uuid, uuid, integer, text),
  public.terminal_get_pos_lan_address(uuid, text)
  to anon, authenticated, service_role;
