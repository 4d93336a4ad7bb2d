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

create or replace function private.order_coupon_discounts(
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

create or replace function private.earn_order_stamps(p_member uuid, p_store uuid, p_order uuid, p_units integer)
returns jsonb
language plpgsql
set search_path = pg_catalog, private, extensions
as $$
declare
  v_target integer := (private.setting_row()).stamp_target;
  v_validity interval := (private.setting_row()).stamp_reward_validity;
  v_previous integer;
  v_total integer;
  v_rewards integer;
  v_name text;
  v_code text;
begin
  select name into v_name from private.members where id = p_member;
  insert into private.member_stamps (member_id, store_id) values (p_member, p_store)
  on conflict (member_id, store_id) do nothing;
  select stamp_count into v_previous from private.member_stamps
   where member_id = p_member and store_id = p_store for update;
  v_total := v_previous + greatest(p_units, 0);
  v_rewards := v_total / v_target;
  update private.member_stamps set stamp_count = v_total % v_target, updated_at = now()
   where member_id = p_member and store_id = p_store;
  if p_units > 0 then
    insert into private.stamp_ledger (member_id, store_id, order_id, delta, reason)
    values (p_member, p_store, p_order, p_units, 'order');
  end if;
  for i in 1..v_rewards loop
    insert into private.stamp_ledger (member_id, store_id, order_id, delta, reason)
    values (p_member, p_store, p_order, -v_target, 'reward_coupon');
    loop
      v_code := private.new_stamp_reward_code();
      exit when not exists (select 1 from private.coupons where code = v_code);
    end loop;
    insert into private.coupons (kind, code, member_id, name, discount_type, discount_value, applicable_scope,
                                 store_ids, expires_at, source_order_id)
    values ('stamp_reward', v_code, p_member, '스탬프 보상 쿠폰', 'free_item', 0, 'stamp_drinks',
            '{}', now() + v_validity, p_order);
  end loop;
  return jsonb_build_object('success', true, 'user_name', v_name, 'previous_count', v_previous,
                            'added', greatest(p_units, 0), 'current_count', v_total % v_target,
                            'target_count', v_target, 'is_completed', v_rewards > 0,
                            'reward_coupons_issued', v_rewards);
end
$$;

create or replace function private.commit_kiosk_order(
  p_terminal uuid, p_store uuid, p_client_order_id uuid, p_lines private.order_line[], p_subtotal integer,
  p_discount integer, p_total integer, p_method text, p_pickup text, p_member_phone text, p_card_info jsonb,
  p_prefix text, p_b2b text, p_barcode text, p_user_code text, p_reward_exclude integer, p_stamp_ids text[],
  p_base integer, p_items jsonb)
returns jsonb
language plpgsql
set search_path = pg_catalog, private
as $$
declare
  v_member uuid;
  v_discounts jsonb;
  v_coupon_sum integer;
  v_voucher jsonb := p_card_info -> 'inumber_redemption_audit';
  v_voucher_amount integer := 0;
  v_voucher_used integer := 0;
  v_evidence jsonb := p_card_info -> 'kicc_terminal';
  v_balance integer;
  v_date date := (now() at time zone 'Asia/Seoul')::date;
  v_n integer;
  v_display integer;
  v_number text;
  v_wait integer;
  v_order uuid;
  v_item uuid;
  v_line private.order_line;
  -- The kiosk writes the pager number as text, older builds as a number.
  v_pager integer := coalesce(private.jsonb_int(p_card_info -> 'kiosk_pager_number'),
                              case when private.jsonb_text(p_card_info -> 'kiosk_pager_number') ~ '^[0-9]{1,4}$'
                                   then private.jsonb_text(p_card_info -> 'kiosk_pager_number')::integer end);
  v_stamp jsonb;
  v_units integer;
  v_covered integer;
  v_reply jsonb;
  v_cart jsonb;
  v_reasons jsonb := '[]'::jsonb;
  v_voucher_allowed integer := 0;
begin
  if p_member_phone is not null then
    select id into v_member from private.members where phone = p_member_phone;
  end if;

  if coalesce((select sum(l.total_price) from unnest(p_lines) l), 0) <> p_subtotal
     or p_discount < 0 or p_discount > p_subtotal or p_total <> p_subtotal - p_discount then
    perform private.order_reject('INVALID_TOTAL', '주문 금액(합계·할인·결제금액)이 맞지 않습니다.');
  end if;

  v_discounts := private.order_coupon_discounts(p_store, p_client_order_id, p_lines, p_subtotal, v_member,
                                                p_stamp_ids, p_user_code, p_barcode);
  select coalesce(sum((d ->> 'amount')::integer), 0) into v_coupon_sum from jsonb_array_elements(v_discounts) d;
  if p_discount < v_coupon_sum then
    perform private.order_reject('USER_COUPON_DISCOUNT_MISMATCH',
      format('쿠폰 할인(%s원)이 주문의 할인(%s원)과 맞지 않습니다.', v_coupon_sum, p_discount));
  end if;

  -- A voucher on the order must have been redeemed at the broker, online.
  if v_voucher is not null and jsonb_typeof(v_voucher) <> 'null' then
    v_voucher_amount := private.jsonb_int(v_voucher -> 'amount');
    if jsonb_typeof(v_voucher) <> 'object' or coalesce(v_voucher_amount, 0) <= 0
       or private.jsonb_text(v_voucher -> 'coupon_num') is null or private.jsonb_text(v_voucher -> 'comp_code') is null
       or private.jsonb_text(v_voucher -> 'coupon_type') is null
       or private.jsonb_text(v_voucher -> 'brand_auth_code') is null
       or private.jsonb_text(v_voucher -> 'original_auth_code') is null
       or coalesce(private.jsonb_text(v_voucher -> 'result_code'), '') <> '0000' then
      perform private.order_reject('INUMBER_OFFLINE_FALLBACK_FORBIDDEN',
        '기프티콘은 온라인으로 사용 처리된 경우에만 주문에 쓸 수 있습니다.');
    end if;
    v_voucher_used := least(v_voucher_amount, p_discount - v_coupon_sum);
    -- One approval of the broker pays for one order; a repeat of the same
    -- client order id never gets here (it answers the first commit).
    perform pg_advisory_xact_lock(hashtextextended(
      'inumber_approval:' || private.jsonb_text(v_voucher -> 'coupon_num') || ':'
      || private.jsonb_text(v_voucher -> 'brand_auth_code'), 0));
    if exists (select 1 from private.inumber_redemptions r
                where r.coupon_num = private.jsonb_text(v_voucher -> 'coupon_num')
                  and r.brand_auth_code = private.jsonb_text(v_voucher -> 'brand_auth_code')) then
      perform private.order_reject('INUMBER_APPROVAL_ALREADY_USED',
        '이 기프티콘 승인은 이미 다른 주문에 사용되었습니다.');
    end if;
    if private.voucher_redeemed_by_store(p_store, private.jsonb_text(v_voucher -> 'coupon_num'),
                                         private.jsonb_text(v_voucher -> 'brand_auth_code'), v_voucher_amount) then
      v_voucher_allowed := v_voucher_amount
        + case when private.jsonb_text(v_voucher -> 'coupon_type') = '00'
               then (private.setting_row()).voucher_waiver_max else 0 end;
    else
      v_reasons := v_reasons || jsonb_build_array('VOUCHER_NOT_REDEEMED');
    end if;
  end if;

  if p_method = 'store_prepaid' then
    if p_member_phone is null then
      perform private.order_reject('STORE_PREPAID_MEMBER_REQUIRED', '선결제 결제는 회원 전화번호가 필요합니다.');
    end if;
    select balance into v_balance from private.store_prepaid_accounts
     where member_id = v_member and store_id = p_store for update;
    if not found then
      perform private.order_reject('STORE_PREPAID_NOT_FOUND', '이 매장의 선결제 잔액이 없습니다.');
    end if;
    if v_balance < p_total then
      perform private.order_reject('INSUFFICIENT_STORE_PREPAID_BALANCE',
        format('선결제 잔액(%s원)이 결제금액(%s원)보다 적습니다.', v_balance, p_total));
    end if;
  elsif p_method in ('card', 'easy', 'mixed') then
    if p_total > 0 and (jsonb_typeof(v_evidence) is distinct from 'object'
                        or private.jsonb_text(v_evidence -> 'approval_no') is null
                        or private.jsonb_text(v_evidence -> 'transaction_id') is null
                        or private.jsonb_text(v_evidence -> 'transaction_date') is null) then
      perform private.order_reject('PAYMENT_EVIDENCE_REQUIRED', '카드 승인번호·거래번호·거래일시가 필요합니다.');
    end if;
  elsif p_total > 0 then
    perform private.order_reject('PAYMENT_METHOD_NOT_SUPPORTED', format('지원하지 않는 결제수단입니다 (%s).', p_method));
  end if;

  -- The charge is taken by now: what the menu and the discounts do not explain
  -- is kept for head office, never refused.
  v_cart := public.validate_cart_for_payment(p_store, p_items, true, 'kiosk', p_pickup);
  if (v_cart ->> 'success') is distinct from 'true' then
    v_reasons := v_reasons || jsonb_build_array(coalesce(v_cart ->> 'error', 'PRICE_MISMATCH'));
  end if;
  if p_discount > v_coupon_sum + v_voucher_allowed + private.open_group_quotes(p_store, p_terminal) then
    v_reasons := v_reasons || jsonb_build_array('UNEXPLAINED_DISCOUNT');
  end if;

  -- The number of the day within the device's range (or the store's).
  insert into private.order_number_counters as c (store_id, business_date, base, last_number)
  values (p_store, v_date, p_base, 1)
  on conflict (store_id, business_date, base) do update set last_number = c.last_number + 1
  returning last_number into v_n;
  v_display := p_base + ((v_n - 1) % 99) + 1;
  v_number := p_prefix || '-' || lpad(v_display::text, 3, '0');
  select greatest(coalesce(s.kiosk_order_wait_minutes, 10),
                  coalesce((select max(l.prep_minutes) from unnest(p_lines) l), 0))
    into v_wait from public.stores s where s.id = p_store;

  insert into public.orders (store_id, client_order_id, terminal_id, order_number, display_number, business_date,
                             status, channel, dining_option, pickup_type, payment_method, subtotal, discount,
                             total_amount, items, pager_number, table_number, estimated_minutes, member_id,
                             b2b_company_id, order_prefix, order_no_base)
  values (p_store, p_client_order_id, p_terminal, v_number, v_display, v_date, 'pending', 'kiosk',
          case when p_pickup = 'store' then 'dine-in' else 'takeout' end, p_pickup, p_method, p_subtotal, p_discount,
          p_total, p_items, case when v_pager between 1 and 9999 then v_pager end,
          case when v_pager between 1 and 9999 then v_pager::text end, v_wait, v_member, p_b2b, p_prefix,
          nullif(p_base, 0))
  returning id into v_order;
  if jsonb_array_length(v_reasons) > 0 then
    insert into private.order_reviews (order_id, store_id, terminal_id, reasons, cart_check)
    values (v_order, p_store, p_terminal, v_reasons, v_cart);
  end if;

  foreach v_line in array p_lines loop
    insert into public.order_items (order_id, line_no, menu_id, menu_name, quantity, unit_price, total_price,
                                    stamp_eligible, applied_coupon_ids)
    values (v_order, v_line.line_no, v_line.menu_id, v_line.menu_name, v_line.quantity, v_line.unit_price,
            v_line.total_price, v_line.stamp_eligible, v_line.coupon_ids)
    returning id into v_item;
    insert into public.order_item_options (order_item_id, group_id, group_name, choice_id, choice_name, price)
    select v_item, o ->> 'group_id', o ->> 'group_name', o ->> 'choice_id', o ->> 'choice_name', (o ->> 'price')::integer
      from jsonb_array_elements(v_line.options) o;
  end loop;

  insert into public.payments (order_id, store_id, method, amount, pg_provider, approval_no, transaction_id,
                               transaction_date, card_name, card_info, cash_receipts, kicc_raw_response)
  values (v_order, p_store, p_method, p_total,
          case when p_method = 'store_prepaid' then 'store_prepaid'
               when p_method in ('card', 'easy', 'mixed') and v_evidence is not null then 'kicc'
               else 'none' end,
          private.jsonb_text(v_evidence -> 'approval_no'), private.jsonb_text(v_evidence -> 'transaction_id'),
          private.jsonb_text(v_evidence -> 'transaction_date'), private.jsonb_text(v_evidence -> 'card_name'),
          private.payment_card_info(p_card_info), private.payment_cash_receipts(p_card_info),
          jsonb_build_object('raw', v_evidence -> 'raw', 'cancel_history', '[]'::jsonb));

  insert into public.order_discounts (order_id, kind, coupon_id, line_no, amount, label)
  select v_order, d ->> 'kind', (d ->> 'coupon_id')::uuid, (d ->> 'line_no')::integer, (d ->> 'amount')::integer,
         d ->> 'label'
    from jsonb_array_elements(v_discounts) d;
  if v_voucher_used > 0 then
    insert into public.order_discounts (order_id, kind, amount, label) values (v_order, 'gift_voucher', v_voucher_used, '기프티콘');
  end if;
  if p_discount - v_coupon_sum - v_voucher_used > 0 then
    insert into public.order_discounts (order_id, kind, amount)
    values (v_order, 'unverified', p_discount - v_coupon_sum - v_voucher_used);
  end if;
  update private.coupons c
     set status = 'redeemed', redeemed_at = now(), redeemed_order_id = v_order, redeemed_store_id = p_store,
         reserved_client_order_id = null, reserved_until = null
   where c.id in (select (d ->> 'coupon_id')::uuid from jsonb_array_elements(v_discounts) d);

  if v_voucher_amount > 0 then
    insert into private.inumber_redemptions (order_id, store_id, coupon_num, comp_code, coupon_type, amount,
                                             brand_auth_code, original_auth_code)
    values (v_order, p_store, private.jsonb_text(v_voucher -> 'coupon_num'), private.jsonb_text(v_voucher -> 'comp_code'),
            private.jsonb_text(v_voucher -> 'coupon_type'), v_voucher_amount,
            private.jsonb_text(v_voucher -> 'brand_auth_code'), private.jsonb_text(v_voucher -> 'original_auth_code'));
  end if;

  if p_method = 'store_prepaid' and p_total > 0 then
    update private.store_prepaid_accounts set balance = balance - p_total, updated_at = now()
     where member_id = v_member and store_id = p_store
    returning balance into v_balance;
    insert into private.store_prepaid_ledger (member_id, store_id, order_id, delta, balance_after, reason)
    values (v_member, p_store, v_order, -p_total, v_balance, 'order');
  end if;

  if v_member is not null then
    select coalesce(sum(l.quantity), 0) into v_units from unnest(p_lines) l where l.stamp_eligible;
    select count(*) into v_covered from jsonb_array_elements(v_discounts) d
     where d ->> 'kind' = 'stamp_coupon' or (d ->> 'kind' = 'user_coupon'
           and exists (select 1 from private.coupons c where c.id = (d ->> 'coupon_id')::uuid and c.kind = 'stamp_reward'));
    -- Stamps are for money paid on an order that adds up.
    v_stamp := private.earn_order_stamps(v_member, p_store, v_order,
                                         case when p_total = 0 or jsonb_array_length(v_reasons) > 0 then 0
                                              else v_units - greatest(v_covered, coalesce(p_reward_exclude, 0)) end);
  elsif p_member_phone is not null then
    v_stamp := jsonb_build_object('success', false, 'error', 'MEMBER_NOT_FOUND');
  else
    v_stamp := jsonb_build_object('success', false, 'error', 'NO_MEMBER');
  end if;

  v_reply := jsonb_build_object('success', true, 'order_id', v_order, 'order_number', v_number,
                                'display_number', v_display, 'estimated_time', v_wait, 'status', 'pending',
                                'stamp', v_stamp)
             || case when jsonb_array_length(v_reasons) > 0 then jsonb_build_object('review_required', true)
                     else '{}'::jsonb end;
  update public.orders set commit_reply = v_reply where id = v_order;
  return v_reply;
end
$$;

-- The record-only binding refuses an approval another order holds.
create or replace function public.inumber_record_only_begin(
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
