set role kiosk_owner;

-- What one kiosk's credential cannot do with the chain's money: stamp reward
-- codes no one can predict, rewards used by whoever holds the code unless the
-- order names another member, orders whose prices or discounts do not add up
-- kept for head office without stamps, and one voucher approval paying one
-- order only.

-- A remainder up to this many won of an exchange voucher (type 00) is waived
-- by the kiosk, so it counts as the voucher's discount.
alter table private.settings add column voucher_waiver_max integer not null default 100 check (voucher_waiver_max >= 0);

-- Committed orders the back end could not explain (prices against the menu,
-- discounts against the coupons, vouchers and group quotes): stored as sent,
-- since the charge was taken, and looked at by head office.
create table private.order_reviews (
  order_id uuid primary key references public.orders (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  terminal_id uuid,
  reasons jsonb not null,
  cart_check jsonb,
  created_at timestamptz not null default now(),
  resolved_at timestamptz,
  resolution text
);
create index order_reviews_open_idx on private.order_reviews (store_id, created_at) where resolved_at is null;

-- A voucher approval is bound to one order at most.
create unique index inumber_redemptions_approval_idx on private.inumber_redemptions (coupon_num, brand_auth_code);
create index inumber_coupon_events_coupon_idx on private.inumber_coupon_events (coupon_num, brand_auth_code);

-- A stamp reward is a bearer code (shown in the app or typed): twelve digits
-- from the cryptographic generator.
create function private.new_stamp_reward_code() returns text
language plpgsql volatile
set search_path = pg_catalog, private, extensions
as $$
declare
  v_code text;
begin
  loop
    v_code := lpad((('x' || encode(extensions.gen_random_bytes(7), 'hex'))::bit(56)::bigint
                    % 1000000000000)::text, 12, '0');
    exit when not exists (select 1 from private.coupons where code = v_code);
  end loop;
  return v_code;
end
$$;

-- Whether the store's kiosks redeemed this voucher approval at the broker
-- for this amount, and did not cancel it since.
create function private.voucher_redeemed_by_store(p_store uuid, p_coupon_num text, p_brand_auth_code text,
                                                  p_amount integer)
returns boolean
language sql stable
set search_path = pg_catalog, private
as $$
  select exists (select 1 from private.inumber_coupon_events e
                  where e.store_id = p_store and e.process_type = 'L1' and e.outcome = 'redeemed'
                    and e.coupon_num = left(p_coupon_num, 32) and e.brand_auth_code = left(p_brand_auth_code, 64)
                    and e.auth_price = p_amount)
     and not exists (select 1 from private.inumber_coupon_events e
                      where e.process_type = 'L2' and e.outcome = 'released'
                        and e.coupon_num = left(p_coupon_num, 32)
                        and e.brand_auth_code = left(p_brand_auth_code, 64))
$$;

-- The group discount a terminal may still book: the discount-group quotes it
-- was given and has not used, the largest per code. The kiosk records which
-- codes an order used only after the commit, so this is the bound at commit.
create function private.open_group_quotes(p_store uuid, p_terminal uuid) returns integer
language sql stable
set search_path = pg_catalog, private
as $$
  select coalesce(sum(q.amount), 0)::integer
    from (select max(a.amount) as amount from private.discount_group_authorizations a
           where a.store_id = p_store and a.terminal_id = p_terminal and a.used_order_id is null
             and a.expires_at > now()
           group by a.code_id) q
$$;

-- A voucher use may be cancelled at the broker (L2) only while no committed
-- order holds it: the kiosk releases a voucher whose order failed, never one
-- that paid for an order (service role only, for "inumber-coupon").
create function public.inumber_release_allowed(p_store_id uuid, p_coupon_num text, p_brand_auth_code text)
returns jsonb
language sql stable security definer
set search_path = pg_catalog, private
as $$
  select case
    when exists (select 1 from private.inumber_redemptions r
                  where r.coupon_num = p_coupon_num and r.brand_auth_code = p_brand_auth_code)
      then jsonb_build_object('ok', false, 'error', 'INUMBER_REDEMPTION_BOUND_TO_ORDER',
                              'message', '이미 주문에 사용된 기프티콘은 취소할 수 없습니다.')
    else jsonb_build_object('ok', true)
  end
$$;

grant execute on function public.inumber_release_allowed(uuid, text, text) to service_role;
