-- Members, coupons, discount groups and a partner company of the demo store,
-- and the chain's consent texts. Variables (psql -v): store_id.
\set ON_ERROR_STOP on
set role kiosk_owner;
begin;

insert into public.content_pages (slug, title, body) values
  ('terms-of-service', '서비스 이용약관',
   E'제1조 (목적)\n이 약관은 페르나빅 커피(이하 "회사")가 제공하는 스탬프 적립 및 회원 서비스의 이용 조건을 정합니다.\n\n'
   || E'제2조 (서비스)\n회원은 매장에서 주문할 때 휴대폰 번호로 스탬프를 적립하고, 모은 스탬프로 보상 쿠폰을 받을 수 있습니다.\n\n'
   || E'제3조 (탈퇴)\n회원은 언제든지 앱 또는 매장에서 탈퇴를 요청할 수 있습니다.'),
  ('privacy-policy', '개인정보 수집·이용',
   E'수집 항목: 휴대폰 번호, 이름(선택)\n이용 목적: 스탬프 적립, 보상 쿠폰 발급, 선결제 잔액 관리\n'
   || E'보유 기간: 회원 탈퇴 시까지\n동의를 거부할 수 있으나, 거부하면 스탬프 적립을 이용할 수 없습니다.'),
  ('marketing-consent', '마케팅 정보 수신',
   E'신메뉴, 이벤트, 할인 소식을 문자와 앱 알림으로 보내 드립니다.\n동의하지 않아도 스탬프 적립은 이용할 수 있습니다.');

-- A regular with stamps one short of a reward, a prepaid balance, a member
-- card and coupons of every kind; and a member who joined before the consents
-- were asked for.
select kiosk_admin.add_member('01012345678', '김하늘', 'PNV0000012345') as regular \gset
select kiosk_admin.set_stamps(:'regular', :'store_id', 9);
select kiosk_admin.top_up_prepaid(:'regular', :'store_id', 30000);
select kiosk_admin.issue_member_coupon(:'regular', '20260101', '스탬프 보상 쿠폰', 'free_item', 0, 'stamp_reward',
                                       '{}', now() + interval '90 days');
select kiosk_admin.issue_member_coupon(:'regular', '20260102', '스탬프 보상 쿠폰', 'free_item', 0, 'stamp_reward',
                                       '{}', now() + interval '90 days');
select kiosk_admin.issue_member_coupon(:'regular', 'WELCOME1000', '앱 가입 축하 1,000원', 'fixed', 1000, 'member',
                                       '{}', now() + interval '30 days');
insert into private.members (phone, name, registered_via) values ('01055557777', '이바다', 'app');

select kiosk_admin.add_coupon_batch('봄맞이 음료 10% 할인', 'percent', 10,
                                    array['SPRING2026A1', 'SPRING2026A2', 'SPRING2026A3']);
select kiosk_admin.add_coupon_batch('크루아상 500원 할인', 'fixed', 500, array['CROISSANT500'],
                                    array[md5('pernavik-menu:croissant')::uuid]);

-- Staff of a partner company in the building: 1,500 won per drink order,
-- 3,000 won per person and day.
select kiosk_admin.add_discount_group('한빛전자 임직원', 'fixed', 1500, array['1001', '1002', '1003'], 'number', 3000,
                                      '사번을 입력하면 1,500원 할인 (1인 1일 3,000원까지)', '🏢');
select kiosk_admin.add_discount_group('제휴 카드 10%', 'percent', 10, array['HBCARD0001', 'HBCARD0002'], 'barcode',
                                      null, null, '💳');

select kiosk_admin.add_b2b_company('한빛전자', array[:'store_id'::uuid],
  '[{"employee_no": "1001", "name": "홍길동"}, {"employee_no": "1002", "name": "성춘향"},
    {"employee_no": "1003", "name": "이몽룡"}]') as partner \gset
update private.b2b_employees set is_active = false where company_id = :'partner' and employee_no = '1003';

commit;
