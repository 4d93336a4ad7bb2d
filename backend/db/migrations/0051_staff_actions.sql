set role kiosk_owner;

-- The store manager's actions from the kiosk's administration screen. Each
-- takes the operator proof of a PIN check (private.operator_of) and is open to
-- the store's owner and managers only.

create function private.manager_roles() returns text[]
language sql immutable
as $$ select array['owner', 'manager'] $$;

create function public.kiosk_set_employee_gate(p_store_id uuid, p_enabled boolean, p_device_order_token text,
                                               p_operator_token text, p_device_id text, p_staff_id uuid)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_op private.operator := private.operator_of(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                     p_staff_id, private.manager_roles());
  v_before boolean;
begin
  if v_op.refusal is not null then
    return private.operator_refused(p_store_id, v_op, 'set_employee_gate', null,
                                    jsonb_build_object('require_employee_number', p_enabled));
  end if;
  if p_enabled is null then
    raise exception using errcode = 'P0001', message = 'INVALID_ARGUMENT', detail = '설정 값이 필요합니다.';
  end if;
  select require_employee_number into v_before from public.stores where id = p_store_id for update;
  update public.stores set require_employee_number = p_enabled where id = p_store_id;
  perform private.record_staff_action(p_store_id, v_op, 'set_employee_gate', null,
                                      jsonb_build_object('require_employee_number', v_before),
                                      jsonb_build_object('require_employee_number', p_enabled));
  return jsonb_build_object('success', true, 'require_employee_number', p_enabled);
end
$$;

-- Releases today's closing (the business day in Korean time): the closings of
-- today that are still held get their opening time and the store is open
-- again. A second call finds nothing left to release and still succeeds.
create function public.kiosk_daily_reopen(p_store_id uuid, p_device_order_token text, p_operator_token text,
                                          p_device_id text, p_staff_id uuid)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_op private.operator := private.operator_of(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                     p_staff_id, private.manager_roles());
  v_today date := (now() at time zone 'Asia/Seoul')::date;
  v_was_open boolean;
  v_reopened jsonb;
begin
  if v_op.refusal is not null then
    return private.operator_refused(p_store_id, v_op, 'daily_reopen', v_today::text, null);
  end if;
  select is_open into v_was_open from public.stores where id = p_store_id for update;
  with r as (
    update public.store_daily_closings set opened_at = now()
     where store_id = p_store_id and business_date = v_today and opened_at is null
    returning id)
  select coalesce(jsonb_agg(id), '[]'::jsonb) into v_reopened from r;
  update public.stores set is_open = true where id = p_store_id and is_open is distinct from true;
  perform private.record_staff_action(p_store_id, v_op, 'daily_reopen', v_today::text,
                                      jsonb_build_object('is_open', v_was_open),
                                      jsonb_build_object('is_open', true, 'reopened_closings', v_reopened));
  return jsonb_build_object('success', true, 'message', '마감이 해제되었습니다.',
                            'reopened', jsonb_array_length(v_reopened));
end
$$;

-- The kiosk's sold-out and display control of one menu item. The patch sets
-- is_sold_out and channel_exposure only; the other columns of the status row
-- stay as they are (a new row takes their defaults).
create function private.menu_status_patch_valid(p_patch jsonb) returns boolean
language sql immutable
as $$
  select jsonb_typeof(p_patch) = 'object'
     and p_patch <> '{}'::jsonb
     and not exists (select 1 from jsonb_object_keys(p_patch) k where k not in ('is_sold_out', 'channel_exposure'))
     and (not p_patch ? 'is_sold_out' or jsonb_typeof(p_patch -> 'is_sold_out') = 'boolean')
     and (not p_patch ? 'channel_exposure'
          or (jsonb_typeof(p_patch -> 'channel_exposure') = 'array'
              and not exists (select 1 from jsonb_array_elements(p_patch -> 'channel_exposure') e
                               where jsonb_typeof(e) <> 'string' or e #>> '{}' not in ('app', 'kiosk', 'pos', 'table'))
              and (select count(*) = count(distinct e) from jsonb_array_elements_text(p_patch -> 'channel_exposure') e)))
$$;

create function public.terminal_update_store_menu_status(p_store_id uuid, p_menu_id uuid, p_patch jsonb,
                                                         p_device_order_token text, p_operator_token text,
                                                         p_device_id text, p_staff_id uuid,
                                                         p_device_type text default 'kiosk')
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_op private.operator := private.operator_of(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                     p_staff_id, private.manager_roles());
  v_row public.store_menu_status%rowtype;
  v_exposure text[];
begin
  if v_op.refusal is not null then
    return private.operator_refused(p_store_id, v_op, 'update_menu_status', p_menu_id::text, p_patch);
  end if;
  if not private.menu_status_patch_valid(p_patch) then
    raise exception using errcode = 'P0001', message = 'INVALID_MENU_STATUS_PATCH',
      detail = '품절·전시 변경 내용이 올바르지 않습니다.';
  end if;
  if p_menu_id is null or not exists (select 1 from public.menus m
                                       where m.id = p_menu_id and (m.store_id is null or m.store_id = p_store_id)) then
    return private.credential_failure('MENU_NOT_FOUND', '이 매장의 메뉴를 찾을 수 없습니다.');
  end if;
  if p_patch ? 'channel_exposure' then
    select array_agg(e) into v_exposure from jsonb_array_elements_text(p_patch -> 'channel_exposure') e;
    v_exposure := coalesce(v_exposure, '{}');
  end if;
  select * into v_row from public.store_menu_status where store_id = p_store_id and menu_id = p_menu_id for update;
  if found then
    update public.store_menu_status
       set is_sold_out = coalesce((p_patch ->> 'is_sold_out')::boolean, is_sold_out),
           channel_exposure = case when p_patch ? 'channel_exposure' then v_exposure else channel_exposure end,
           updated_at = now()
     where store_id = p_store_id and menu_id = p_menu_id;
  else
    insert into public.store_menu_status (store_id, menu_id, is_sold_out, channel_exposure)
    values (p_store_id, p_menu_id, coalesce((p_patch ->> 'is_sold_out')::boolean, false), v_exposure);
  end if;
  perform private.record_staff_action(
    p_store_id, v_op, 'update_menu_status', p_menu_id::text,
    case when v_row.menu_id is null then null
         else jsonb_build_object('is_sold_out', v_row.is_sold_out, 'channel_exposure', to_jsonb(v_row.channel_exposure)) end,
    p_patch);
  return jsonb_build_object('success', true);
end
$$;

grant execute on function public.kiosk_set_employee_gate(uuid, boolean, text, text, text, uuid),
  public.kiosk_daily_reopen(uuid, text, text, text, uuid),
  public.terminal_update_store_menu_status(uuid, uuid, jsonb, text, text, text, uuid, text)
  to anon, authenticated, service_role;
