set role kiosk_owner;

-- Gift vouchers of the broker iNumber: which menu a voucher's product stands
-- for, the store's branch code at the broker, and what the server function
-- "inumber-coupon" did with each redemption and cancellation.

-- A product code of the broker mapped to a menu: for the whole chain (no
-- store) or for one store. A kiosk reads the rows of the chain and of the
-- store its request names, like the menus themselves.
create table public.inumber_products (
  id uuid primary key default gen_random_uuid(),
  store_id uuid references public.stores (id) on delete cascade,
  product_code text not null check (btrim(product_code) <> ''),
  menu_id uuid not null references public.menus (id) on delete cascade,
  created_at timestamptz not null default now()
);
create unique index inumber_products_chain_code on public.inumber_products (product_code) where store_id is null;
create unique index inumber_products_store_code on public.inumber_products (store_id, product_code)
  where store_id is not null;

alter table public.inumber_products enable row level security;
create policy chain_or_request_store on public.inumber_products for select to anon, authenticated
  using (store_id is null or store_id = (select scope.request_store_id()));
grant select on public.inumber_products to anon, authenticated, service_role;

-- The branch code under which a store redeems vouchers at the broker. A store
-- without one cannot take vouchers.
create table private.inumber_store_branches (
  store_id uuid primary key references public.stores (id) on delete cascade,
  branch_code text not null check (btrim(branch_code) <> ''),
  updated_at timestamptz not null default now()
);

-- Every redemption (L1) and cancellation (L2) the function ran, with its
-- outcome: head office reconciles the uncertain ones from here.
create table private.inumber_coupon_events (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  terminal_id uuid,
  process_type text not null check (process_type in ('L1', 'L2')),
  coupon_num text not null,
  tr_id text,
  brand_auth_code text,
  auth_price integer,
  outcome text not null check (outcome in ('redeemed', 'refused', 'rolled_back', 'possibly_consumed',
                                           'unconfirmed', 'released', 'release_refused', 'release_unconfirmed')),
  detail jsonb,
  created_at timestamptz not null default now()
);
create index inumber_coupon_events_store_idx on private.inumber_coupon_events (store_id, created_at);

-- The device check of one call of the function (service role only): raises
-- the device refusals of require_paired_device, answers the terminal and the
-- store's branch code.
create function public.inumber_coupon_context(p_store_id uuid, p_device_order_token text) returns jsonb
language plpgsql security definer
set search_path = pg_catalog, private
as $$
declare
  v_terminal uuid;
  v_branch text;
begin
  v_terminal := private.require_paired_device(p_store_id, p_device_order_token, 'kiosk');
  select b.branch_code into v_branch from private.inumber_store_branches b where b.store_id = p_store_id;
  if v_branch is null then
    return jsonb_build_object('ok', false, 'error', 'STORE_GIFTICON_BRANCH_CODE_NOT_CONFIGURED',
                              'message', '이 매장의 기프티콘 가맹점코드가 설정되지 않았습니다.');
  end if;
  return jsonb_build_object('ok', true, 'terminal_id', v_terminal, 'branch_code', v_branch);
end
$$;

create function public.inumber_coupon_record(
  p_store_id uuid, p_terminal_id uuid, p_process_type text, p_coupon_num text, p_tr_id text,
  p_brand_auth_code text, p_auth_price integer, p_outcome text, p_detail jsonb)
returns void
language sql security definer
set search_path = pg_catalog, private
as $$
  insert into private.inumber_coupon_events (store_id, terminal_id, process_type, coupon_num, tr_id, brand_auth_code,
                                             auth_price, outcome, detail)
  values (p_store_id, p_terminal_id, p_process_type, left(p_coupon_num, 32), left(p_tr_id, 64),
          left(p_brand_auth_code, 64), p_auth_price, p_outcome, p_detail);
$$;

grant execute on function public.inumber_coupon_context(uuid, text),
  public.inumber_coupon_record(uuid, uuid, text, text, text, text, integer, text, jsonb) to service_role;
