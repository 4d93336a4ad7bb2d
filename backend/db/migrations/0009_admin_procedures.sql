set role kiosk_owner;

-- Back-office procedures. They live outside the exposed schema and are granted
-- to nobody: only the cluster's administrator (psql) calls them.

create function kiosk_admin.issue_connection_code(p_store_id uuid, p_device_type text default 'kiosk',
                                                  p_ttl interval default null, p_label text default null)
returns table (code text, expires_at timestamptz)
language plpgsql
set search_path = pg_catalog, private, extensions
as $$
declare
  c_alphabet constant text := 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
  v_code text;
  v_bytes bytea;
  v_byte integer;
  v_expires timestamptz := now() + coalesce(p_ttl, (private.setting_row()).connection_code_ttl);
begin
  if not exists (select 1 from public.stores where id = p_store_id and is_active) then
    raise exception using errcode = 'P0001', message = 'STORE_NOT_FOUND';
  end if;
  delete from private.connection_codes c where c.used_at is null and c.expires_at < now() - interval '1 day';
  loop
    v_code := '';
    while length(v_code) < 6 loop
      v_bytes := extensions.gen_random_bytes(16);
      for i in 0 .. 15 loop
        v_byte := get_byte(v_bytes, i);
        -- 252 is the largest multiple of 36 below 256: rejecting the rest keeps
        -- every character equally likely.
        if v_byte < 252 and length(v_code) < 6 then
          v_code := v_code || substr(c_alphabet, v_byte % 36 + 1, 1);
        end if;
      end loop;
    end loop;
    insert into private.connection_codes (code_hash, store_id, device_type, label, expires_at)
    values (private.hash_secret(v_code), p_store_id, coalesce(p_device_type, 'kiosk'), p_label, v_expires)
    on conflict do nothing;
    exit when found;
  end loop;
  code := 'PNV-' || v_code;
  expires_at := v_expires;
  return next;
end
$$;

create function kiosk_admin.add_staff(p_store_id uuid, p_name text, p_role text, p_pin text,
                                      p_avatar text default null, p_sort_order integer default 0,
                                      p_id uuid default null)
returns uuid
language plpgsql
set search_path = pg_catalog, private, extensions
as $$
declare
  v_id uuid;
begin
  if p_pin is null or p_pin !~ '^[0-9]{4}$' then
    raise exception using errcode = 'P0001', message = 'INVALID_PIN', detail = 'A staff PIN is four digits.';
  end if;
  insert into private.staff (id, store_id, name, role, avatar, sort_order, pin_hash)
  values (coalesce(p_id, gen_random_uuid()), p_store_id, p_name, p_role, p_avatar, p_sort_order,
          extensions.crypt(p_pin, extensions.gen_salt('bf', 8)))
  returning id into v_id;
  return v_id;
end
$$;

-- A new PIN set by the back office starts without the old one's locks.
create function kiosk_admin.set_staff_pin(p_staff_id uuid, p_pin text) returns void
language plpgsql
set search_path = pg_catalog, private, extensions
as $$
begin
  if p_pin is null or p_pin !~ '^[0-9]{4}$' then
    raise exception using errcode = 'P0001', message = 'INVALID_PIN', detail = 'A staff PIN is four digits.';
  end if;
  update private.staff set pin_hash = extensions.crypt(p_pin, extensions.gen_salt('bf', 8)) where id = p_staff_id;
  delete from private.pin_locks where staff_id = p_staff_id;
end
$$;

-- A terminal known by its report device id only, as terminals paired before
-- device tokens were; it may renew its credential with a manager's PIN.
create function kiosk_admin.register_terminal(p_store_id uuid, p_device_id text, p_device_type text default 'kiosk',
                                              p_label text default null)
returns uuid
language sql
set search_path = pg_catalog, private
as $$
  insert into private.terminals (store_id, device_type, device_id, label)
  values (p_store_id, coalesce(p_device_type, 'kiosk'), btrim(p_device_id), p_label)
  on conflict (device_type, device_id) where device_id is not null
  do update set store_id = excluded.store_id, revoked_at = null
  returning id
$$;

create function kiosk_admin.revoke_device_token(p_token text) returns boolean
language sql
set search_path = pg_catalog, private
as $$
  with r as (
    update private.device_order_tokens set revoked_at = now()
     where token_hash = private.hash_secret(lower(p_token)) and revoked_at is null
    returning 1)
  select exists (select 1 from r)
$$;

create function kiosk_admin.revoke_terminal(p_terminal_id uuid) returns void
language sql
set search_path = pg_catalog, private
as $$
  update private.terminals set revoked_at = now() where id = p_terminal_id;
  update private.device_order_tokens set revoked_at = now() where terminal_id = p_terminal_id and revoked_at is null;
$$;

create function kiosk_admin.set_pos_lan_address(p_store_id uuid, p_address text) returns void
language sql
set search_path = pg_catalog, private
as $$
  insert into private.store_pos_terminals (store_id, lan_address) values (p_store_id, btrim(p_address))
  on conflict (store_id) do update set lan_address = excluded.lan_address, reported_at = now()
$$;
