set role kiosk_owner;

-- Partner companies and their employees. A store inside a partner's building
-- may sell only to its employees (stores.require_employee_number); the kiosk
-- then asks for the employee number and lets the customer pay only when the
-- number belongs to an active employee of a company allowed at the store.

create table private.b2b_companies (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  is_active boolean not null default true,
  -- Allowed at every store of the chain, not only those listed in b2b_company_stores.
  all_stores boolean not null default false,
  created_at timestamptz not null default now()
);

-- The arrangement of a company with one store: what its employees get there.
create table private.b2b_company_stores (
  company_id uuid not null references private.b2b_companies (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  discount_mode text not null default 'auth_only' check (discount_mode in ('auth_only', 'fixed', 'percent')),
  discount_value integer check (discount_value >= 0),
  primary key (company_id, store_id)
);

create table private.b2b_employees (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references private.b2b_companies (id) on delete cascade,
  employee_no text not null check (employee_no = btrim(employee_no) and employee_no <> ''),
  name text not null,
  is_active boolean not null default true,
  created_at timestamptz not null default now(),
  unique (company_id, employee_no)
);
create index b2b_employees_no_idx on private.b2b_employees (employee_no);

create function private.b2b_failure(p_code text) returns jsonb
language sql immutable
as $$ select jsonb_build_object('success', false, 'error', p_code) $$;

-- Confirms an employee number for this store and kiosk. The answers are the
-- corporate-account codes the kiosk knows, the device check included.
create function private.verify_b2b_employee_auth(p_identifier text, p_store_id uuid, p_device_order_token text)
returns jsonb
language plpgsql stable security definer
set search_path = pg_catalog, private
as $$
declare
  v_identifier text := btrim(coalesce(p_identifier, ''));
  v_row record;
begin
  if p_store_id is null then
    return private.b2b_failure('B2B_STORE_REQUIRED');
  end if;
  begin
    perform private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  exception when sqlstate '42501' then
    return private.b2b_failure('B2B_DEVICE_PROOF_REQUIRED');
  end;
  if v_identifier = '' then
    return private.b2b_failure('B2B_EMPLOYEE_NOT_FOUND');
  end if;

  -- The same number may exist at several companies: the one allowed at this
  -- store, active, wins.
  select e.id as employee_id, e.employee_no, e.name as employee_name, e.is_active as employee_active,
         c.id as company_id, c.name as company_name, c.is_active as company_active,
         (c.all_stores or s.company_id is not null) as allowed, s.company_id is not null as has_policy,
         s.discount_mode, s.discount_value
    into v_row
    from private.b2b_employees e
    join private.b2b_companies c on c.id = e.company_id
    left join private.b2b_company_stores s on s.company_id = c.id and s.store_id = p_store_id
   where e.employee_no = v_identifier
   order by (c.all_stores or s.company_id is not null) desc, e.is_active desc, c.is_active desc, e.created_at
   limit 1;
  if not found then
    return private.b2b_failure('B2B_EMPLOYEE_NOT_FOUND');
  end if;
  if not v_row.employee_active then
    return private.b2b_failure('B2B_EMPLOYEE_INACTIVE');
  end if;
  if not v_row.company_active then
    return private.b2b_failure('B2B_COMPANY_NOT_FOUND');
  end if;
  if not v_row.allowed then
    return private.b2b_failure('B2B_STORE_NOT_ALLOWED');
  end if;
  return jsonb_build_object('success', true, 'employee_id', v_row.employee_id, 'employee_no', v_row.employee_no,
                            'employee_name', v_row.employee_name, 'company_id', v_row.company_id,
                            'company_name', v_row.company_name,
                            'discount_mode', coalesce(v_row.discount_mode, 'auth_only'),
                            'discount_value', v_row.discount_value, 'has_store_policy', v_row.has_policy);
end
$$;

-- Employee numbers are short too. The device refusal keeps its own answer.
create function public.verify_b2b_employee_auth(p_identifier text, p_store_id uuid, p_device_order_token text)
returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid;
begin
  if p_store_id is not null then
    begin
      v_terminal := private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
    exception when sqlstate '42501' then
      v_terminal := null;
    end;
    if v_terminal is not null then
      perform private.take_attempt('employee_number', p_store_id, v_terminal);
    end if;
  end if;
  return private.verify_b2b_employee_auth(p_identifier, p_store_id, p_device_order_token);
end
$$;

-- Back office (psql, tests and the demo seed).
create function kiosk_admin.add_b2b_company(p_name text, p_store_ids uuid[] default '{}',
                                            p_employees jsonb default '[]')
returns uuid
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_company uuid;
begin
  insert into private.b2b_companies (name) values (p_name) returning id into v_company;
  insert into private.b2b_company_stores (company_id, store_id) select v_company, s from unnest(p_store_ids) s;
  insert into private.b2b_employees (company_id, employee_no, name)
  select v_company, btrim(e ->> 'employee_no'), e ->> 'name' from jsonb_array_elements(p_employees) e;
  return v_company;
end
$$;

grant execute on function public.verify_b2b_employee_auth(text, uuid, text) to anon, authenticated, service_role;
