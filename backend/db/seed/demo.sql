-- Demo store of the chain: a Korean coffee shop with its menu, staff, banners
-- and a terminal from before device tokens. Variables (psql -v): store_id,
-- pin_owner, pin_manager, pin_staff, legacy_device_id, pos_lan_address,
-- media_base (the public address of the gateway's media files).
\set ON_ERROR_STOP on
set role kiosk_owner;
begin;

insert into public.stores (id, name, address, road_address, detail_address, phone, biz_number, owner_name,
                           wifi_ssid, wifi_password, is_open, kiosk_pager_enabled, kiosk_order_wait_minutes,
                           kiosk_idle_slide_seconds, order_mode, payment_method_config, kiosk_category_order,
                           size_profile)
values (:'store_id', '페르나빅 커피 성수점', '서울특별시 성동구 성수동2가 289-10',
        '서울특별시 성동구 연무장길 41', '1층', '02-6203-1024', '214-86-57231', '김민준',
        'PERNAVIK_GUEST', 'coffee2580', true, true, 8, 8, 'ask_first',
        '{"kiosk": {"hidden": [], "hotkey": null}}'::jsonb,
        '["cat1", "cat2", "cat3", "cat4", "cat5", "cat6"]'::jsonb, 'franchise_ml');

select kiosk_admin.add_staff(:'store_id', '김민준', 'owner', :'pin_owner', '👨‍💼', 1, '58fab170-c9fd-408c-a168-0866bfef494e');
select kiosk_admin.add_staff(:'store_id', '이서연', 'manager', :'pin_manager', '👩‍💼', 2, '49ac1a49-8517-4249-81de-5e2f33c18cc7');
select kiosk_admin.add_staff(:'store_id', '박지훈', 'staff', :'pin_staff', '🧑‍🍳', 3, 'e78506a7-6077-4352-8564-8cf6038db39b');
select kiosk_admin.register_terminal(:'store_id', :'legacy_device_id', 'kiosk', '입구 키오스크');
select kiosk_admin.set_pos_lan_address(:'store_id', :'pos_lan_address');

insert into public.menu_categories (id, name, name_en, name_zh, name_ja, icon, sort_order, is_drink, channel, is_active, is_hidden)
values
  ('cat1', '커피', 'Coffee', '咖啡', 'コーヒー', '☕', 1, true, '{kiosk,pos,app}', true, false),
  ('cat2', '논커피', 'Non-Coffee', '非咖啡', 'ノンコーヒー', '🥛', 2, true, '{kiosk,pos,app}', true, false),
  ('cat3', '티/에이드', 'Tea / Ade', '茶/果饮', 'ティー/エイド', '🍋', 3, true, '{kiosk,pos,app}', true, null),
  ('cat4', '스무디', 'Smoothie', '冰沙', 'スムージー', '🍓', 4, true, '{kiosk,pos,app}', true, false),
  ('cat5', '디저트', 'Dessert', '甜点', 'デザート', '🍰', 5, false, '{kiosk,pos,app}', true, false),
  ('cat6', '베이커리', 'Bakery', '烘焙', 'ベーカリー', '🥐', 6, false, '{kiosk,pos,app}', true, false),
  ('cat_pos', '원두 판매', 'Whole Beans', '咖啡豆', 'コーヒー豆', '🫘', 7, false, '{pos}', true, false),
  ('cat_season', '시즌 준비중', 'Coming Soon', '即将推出', '近日発売', '🎄', 8, true, '{kiosk,pos,app}', true, true);

-- Master option groups. Choice prices are won; the personal cup is a discount.
insert into public.option_groups (id, name, name_en, name_zh, name_ja, type, required, sort_order, choices) values
  ('b3e7bead-3f2e-4d8a-ad38-9b9c833b6e08', '온도', 'Temperature', '温度', '温度', 'single', true, 1,
   '[{"id":"hot","name":"HOT","name_en":"HOT","name_zh":"热","name_ja":"ホット","price":0},
     {"id":"iced","name":"ICED","name_en":"ICED","name_zh":"冰","name_ja":"アイス","price":0}]'),
  ('e5ad606c-53dd-4df9-abf1-ed657bddea28', '사이즈-Hot', 'Size (Hot)', '杯型(热)', 'サイズ(ホット)', 'single', true, 2,
   '[{"id":"hot_regular","name":"Regular 12oz","name_en":"Regular 12oz","name_zh":"中杯 12oz","name_ja":"レギュラー 12oz","price":0,"profiles":["direct_oz"]},
     {"id":"hot_regular_ml","name":"Regular 355ml","name_en":"Regular 355ml","name_zh":"中杯 355ml","name_ja":"レギュラー 355ml","price":0,"profiles":["franchise_ml"]},
     {"id":"hot_large","name":"Large 16oz","name_en":"Large 16oz","name_zh":"大杯 16oz","name_ja":"ラージ 16oz","price":500,"profiles":["direct_oz","franchise_ml"]}]'),
  ('609a377f-e956-4ae5-aafa-da1cd948adbf', '사이즈-Ice', 'Size (Iced)', '杯型(冰)', 'サイズ(アイス)', 'single', true, 3,
   '[{"id":"ice_regular","name":"Regular 16oz","name_en":"Regular 16oz","name_zh":"中杯 16oz","name_ja":"レギュラー 16oz","price":0},
     {"id":"ice_large","name":"Large 20oz","name_en":"Large 20oz","name_zh":"大杯 20oz","name_ja":"ラージ 20oz","price":500},
     {"id":"ice_venti","name":"Venti 24oz","name_en":"Venti 24oz","name_zh":"超大杯 24oz","name_ja":"ベンティ 24oz","price":1000}]'),
  ('fc973a69-7173-4f58-bc56-7acbc74692e5', '우유선택', 'Milk', '牛奶选择', 'ミルク選択', 'single', false, 4,
   '[{"id":"milk_whole","name":"일반 우유","name_en":"Whole milk","name_zh":"全脂牛奶","name_ja":"普通牛乳","price":0},
     {"id":"milk_lowfat","name":"저지방 우유","name_en":"Low-fat milk","name_zh":"低脂牛奶","name_ja":"低脂肪牛乳","price":0},
     {"id":"milk_oat","name":"오트 우유","name_en":"Oat milk","name_zh":"燕麦奶","name_ja":"オーツミルク","price":600},
     {"id":"milk_soy","name":"두유","name_en":"Soy milk","name_zh":"豆奶","name_ja":"豆乳","price":500}]'),
  ('ef553607-0da2-40bd-be8c-0be00df37814', '원두선택', 'Beans', '咖啡豆选择', '豆の選択', 'single', false, 5,
   '[{"id":"bean_signature","name":"시그니처 블렌드","name_en":"Signature blend","name_zh":"招牌拼配","name_ja":"シグネチャーブレンド","price":0},
     {"id":"bean_decaf","name":"디카페인","name_en":"Decaf","name_zh":"低因","name_ja":"デカフェ","price":500},
     {"id":"bean_ethiopia","name":"에티오피아 예가체프","name_en":"Ethiopia Yirgacheffe","name_zh":"埃塞俄比亚耶加雪菲","name_ja":"エチオピア イルガチェフェ","price":800}]'),
  ('1800fef4-9f09-42b9-9cec-440db83e6940', '샷 추가', 'Extra shot', '加浓缩', 'ショット追加', 'multiple', false, 6,
   '[{"id":"shot_1","name":"샷 1개 추가","name_en":"1 extra shot","name_zh":"加1份浓缩","name_ja":"ショット1つ追加","price":500},
     {"id":"shot_2","name":"샷 2개 추가","name_en":"2 extra shots","name_zh":"加2份浓缩","name_ja":"ショット2つ追加","price":1000}]'),
  ('a0a3b387-1081-4998-9050-f097191baa1e', '시럽 추가', 'Syrup', '加糖浆', 'シロップ追加', 'multiple', false, 7,
   '[{"id":"syrup_vanilla","name":"바닐라 시럽","name_en":"Vanilla syrup","name_zh":"香草糖浆","name_ja":"バニラシロップ","price":500},
     {"id":"syrup_hazelnut","name":"헤이즐넛 시럽","name_en":"Hazelnut syrup","name_zh":"榛果糖浆","name_ja":"ヘーゼルナッツシロップ","price":500},
     {"id":"syrup_caramel","name":"카라멜 시럽","name_en":"Caramel syrup","name_zh":"焦糖糖浆","name_ja":"キャラメルシロップ","price":500}]'),
  ('54e3f603-b160-4eda-9cdb-c3feeec8681a', '개인컵', 'Personal cup', '自带杯', 'マイカップ', 'single', false, 8,
   '[{"id":"personal_cup_yes","name":"개인컵 사용","name_en":"Use my own cup","name_zh":"使用自带杯","name_ja":"マイカップ使用","price":-300}]'),
  ('b2f2fe11-9d68-4d9a-97bb-deafe2832086', '사이즈', 'Size', '杯型', 'サイズ', 'single', true, 9,
   '[{"id":"size_regular","name":"Regular","name_en":"Regular","name_zh":"中杯","name_ja":"レギュラー","price":0},
     {"id":"size_large","name":"Large","name_en":"Large","name_zh":"大杯","name_ja":"ラージ","price":700}]'),
  ('8976d37f-dfdc-457e-b877-1f78e8a1c1c9', '휘핑크림', 'Whipped cream', '奶油', 'ホイップクリーム', 'single', false, 10,
   '[{"id":"whip_yes","name":"휘핑 추가","name_en":"Add whipped cream","name_zh":"加奶油","name_ja":"ホイップ追加","price":500},
     {"id":"whip_no","name":"휘핑 빼기","name_en":"No whipped cream","name_zh":"不加奶油","name_ja":"ホイップなし","price":0}]');

-- The option snapshot a menu carries: the named master groups as they are now.
create function pg_temp.opts(p_names text[]) returns jsonb
language sql stable
as $$
  select coalesce(jsonb_agg(jsonb_build_object(
           'id', g.id, 'name', g.name, 'name_en', g.name_en, 'name_zh', g.name_zh, 'name_ja', g.name_ja,
           'type', g.type, 'required', g.required,
           'display_type', case when g.name in ('샷 추가', '시럽 추가', '휘핑크림') then 'extra' else 'default' end,
           'choices', g.choices) order by array_position(p_names, g.name)), '[]'::jsonb)
    from public.option_groups g where g.name = any (p_names)
$$;

create temporary table seed_menus (
  key text primary key, category_id text, name text, name_en text, name_zh text, name_ja text,
  description text, description_en text, price integer, groups text[], temperature_setting text,
  size_category text, is_popular boolean, is_new boolean, sort_order integer, nutrition jsonb
) on commit drop;

insert into seed_menus values
  ('americano', 'cat1', '아메리카노', 'Americano', '美式咖啡', 'アメリカーノ',
   '고소한 시그니처 블렌드 에스프레소에 물을 더한 기본 커피', 'Signature blend espresso with hot water', 4500,
   '{온도,사이즈-Hot,사이즈-Ice,원두선택,샷 추가,시럽 추가,개인컵}', 'both', 'coffee', true, false, 1,
   '{"calories": 10, "caffeine": 150}'),
  ('cafe_latte', 'cat1', '카페라떼', 'Caffè Latte', '拿铁', 'カフェラテ',
   '에스프레소와 부드러운 스팀 우유', 'Espresso with silky steamed milk', 5000,
   '{온도,사이즈-Hot,사이즈-Ice,우유선택,원두선택,샷 추가,시럽 추가,개인컵}', 'both', 'coffee', true, false, 2,
   '{"calories": 180, "protein": 9, "fat": 7, "carbs": 14, "caffeine": 150}'),
  ('vanilla_latte', 'cat1', '바닐라 라떼', 'Vanilla Latte', '香草拿铁', 'バニララテ',
   '마다가스카르 바닐라 시럽을 더한 라떼', 'Latte with Madagascar vanilla syrup', 5500,
   '{온도,사이즈-Hot,사이즈-Ice,우유선택,원두선택,샷 추가,개인컵}', 'both', 'coffee', false, false, 3,
   '{"calories": 250, "caffeine": 150}'),
  ('cappuccino', 'cat1', '카푸치노', 'Cappuccino', '卡布奇诺', 'カプチーノ',
   '풍성한 우유 거품의 클래식 카푸치노', 'Classic cappuccino with rich foam', 5000,
   '{온도,사이즈-Hot,우유선택,원두선택,샷 추가,개인컵}', 'hot_only', 'coffee', false, false, 4, null),
  ('cold_brew', 'cat1', '콜드브루', 'Cold Brew', '冷萃咖啡', 'コールドブリュー',
   '12시간 저온 추출한 깔끔한 콜드브루', 'Steeped cold for twelve hours', 5000,
   '{온도,사이즈-Ice,개인컵}', 'iced_only', 'coffee', false, true, 5, '{"caffeine": 200}'),
  ('espresso', 'cat1', '에스프레소', 'Espresso', '浓缩咖啡', 'エスプレッソ',
   '진한 더블 샷 에스프레소', 'A rich double shot', 4000,
   '{원두선택,샷 추가}', 'hot_only', 'coffee', false, false, 6, '{"caffeine": 150}'),
  ('einspanner', 'cat1', '아인슈페너', 'Einspänner', '维也纳咖啡', 'アインシュペナー',
   '달콤한 크림을 올린 비엔나 커피', 'Vienna coffee topped with sweet cream', 6000,
   '{온도,사이즈-Ice,샷 추가}', 'iced_only', 'coffee', false, true, 7, null),
  ('chocolate_latte', 'cat2', '초콜릿 라떼', 'Chocolate Latte', '巧克力拿铁', 'チョコレートラテ',
   '벨기에 초콜릿과 우유', 'Belgian chocolate with milk', 5500,
   '{온도,사이즈,우유선택,휘핑크림,개인컵}', 'both', 'non_coffee', false, false, 1, '{"calories": 320}'),
  ('greentea_latte', 'cat2', '제주 말차 라떼', 'Jeju Matcha Latte', '济州抹茶拿铁', '済州抹茶ラテ',
   '제주 유기농 말차와 우유', 'Organic Jeju matcha with milk', 5800,
   '{온도,사이즈,우유선택,개인컵}', 'both', 'non_coffee', true, false, 2, null),
  ('strawberry_latte', 'cat2', '생딸기 라떼', 'Fresh Strawberry Latte', '鲜草莓拿铁', '生いちごラテ',
   '논산 생딸기청과 우유', 'House strawberry preserve with milk', 6300,
   '{사이즈,우유선택,개인컵}', 'iced_only', 'non_coffee', false, true, 3, null),
  ('lemon_ade', 'cat3', '레몬 에이드', 'Lemonade', '柠檬气泡饮', 'レモネード',
   '직접 담근 레몬청과 탄산수', 'House lemon preserve with sparkling water', 5500,
   '{사이즈,개인컵}', 'iced_only', 'non_coffee', false, false, 1, null),
  ('grapefruit_ade', 'cat3', '자몽 에이드', 'Grapefruit Ade', '西柚气泡饮', 'グレープフルーツエイド',
   '자몽청과 탄산수', 'Grapefruit preserve with sparkling water', 5800,
   '{사이즈,개인컵}', 'iced_only', 'non_coffee', false, false, 2, null),
  ('earl_grey', 'cat3', '얼그레이 티', 'Earl Grey Tea', '伯爵红茶', 'アールグレイティー',
   '베르가못 향의 홍차', 'Black tea with bergamot', 4500,
   '{온도,개인컵}', 'both', 'non_coffee', false, false, 3, null),
  ('yuja_tea', 'cat3', '고흥 유자차', 'Goheung Yuja Tea', '高兴柚子茶', 'コフン柚子茶',
   '고흥 유자로 만든 따뜻한 차', 'Warm citron tea from Goheung', 5000,
   '{온도,개인컵}', 'both', 'non_coffee', false, false, 4, null),
  ('strawberry_smoothie', 'cat4', '딸기 요거트 스무디', 'Strawberry Yogurt Smoothie', '草莓酸奶冰沙', 'いちごヨーグルトスムージー',
   '생딸기와 요거트를 갈아 만든 스무디', 'Fresh strawberries blended with yogurt', 6500,
   '{사이즈,휘핑크림}', 'iced_only', 'non_coffee', false, false, 1, null),
  ('mango_smoothie', 'cat4', '망고 스무디', 'Mango Smoothie', '芒果冰沙', 'マンゴースムージー',
   '알폰소 망고 스무디', 'Alphonso mango smoothie', 6500,
   '{사이즈,휘핑크림}', 'iced_only', 'non_coffee', false, false, 2, null),
  ('tiramisu', 'cat5', '티라미수', 'Tiramisu', '提拉米苏', 'ティラミス',
   '마스카포네 크림과 에스프레소 시트', 'Mascarpone cream on espresso-soaked sponge', 6500,
   '{}', 'both', 'non_coffee', true, false, 1, null),
  ('basque_cheesecake', 'cat5', '바스크 치즈케이크', 'Basque Cheesecake', '巴斯克芝士蛋糕', 'バスクチーズケーキ',
   '겉은 진하게 구워 속은 촉촉한 치즈케이크', 'Burnt outside, creamy inside', 6200,
   '{}', 'both', 'non_coffee', false, false, 2, null),
  ('croissant', 'cat6', '버터 크루아상', 'Butter Croissant', '黄油可颂', 'バタークロワッサン',
   '프랑스산 버터로 구운 크루아상', 'Baked with French butter', 3800,
   '{}', 'both', 'non_coffee', false, false, 1, null),
  ('salt_bread', 'cat6', '소금빵', 'Salt Bread', '盐面包', '塩パン',
   '버터 풍미 가득한 소금빵', 'Buttery roll with sea salt', 3500,
   '{}', 'both', 'non_coffee', true, false, 2, null),
  ('bagel', 'cat6', '플레인 베이글', 'Plain Bagel', '原味贝果', 'プレーンベーグル',
   '크림치즈를 곁들인 베이글', 'Served with cream cheese', 4000,
   '{}', 'both', 'non_coffee', false, false, 3, null),
  ('house_beans', 'cat_pos', '시그니처 원두 200g', 'Signature Beans 200g', '招牌咖啡豆 200g', 'シグネチャー豆 200g',
   '매장 판매용 원두', 'Whole beans for home', 16000,
   '{}', 'both', 'non_coffee', false, false, 1, null);

insert into public.menus (id, store_id, category_id, name, name_en, name_zh, name_ja, description, description_en,
                          price, options, nutrition_info, is_popular, is_new, sort_order,
                          temperature_setting, size_category)
select md5('pernavik-menu:' || s.key)::uuid, null, s.category_id, s.name, s.name_en, s.name_zh, s.name_ja,
       s.description, s.description_en, s.price,
       pg_temp.opts(s.groups), s.nutrition, s.is_popular, s.is_new, s.sort_order,
       s.temperature_setting, s.size_category
  from seed_menus s;

-- Lattes are listed under non-coffee too.
insert into public.menu_category_mappings (menu_id, category_id)
select md5('pernavik-menu:' || k)::uuid, 'cat2' from unnest(array['cafe_latte', 'vanilla_latte']) k;

-- Sold out, slow and takeout-only details of the demo store.
insert into public.store_menu_status (store_id, menu_id, is_sold_out, stock_quantity, sales_status, channel_exposure,
                                      is_slow, prep_minutes, allow_dine_in, allow_takeout, is_popular_override)
values
  (:'store_id', md5('pernavik-menu:salt_bread')::uuid, true, 0, 'on_sale', null, false, null, null, null, null),
  (:'store_id', md5('pernavik-menu:strawberry_smoothie')::uuid, false, null, 'on_sale', null, true, 12, null, null, null),
  (:'store_id', md5('pernavik-menu:einspanner')::uuid, false, 20, 'on_sale', '{kiosk,pos,app}', false, null, false, true, true),
  (:'store_id', md5('pernavik-menu:yuja_tea')::uuid, false, null, 'hidden', null, false, null, null, null, null);

insert into public.store_menu_prices (store_id, menu_id, sale_price, exposed_choices) values
  (:'store_id', md5('pernavik-menu:americano')::uuid, 4300, null),
  (:'store_id', md5('pernavik-menu:cold_brew')::uuid, 4800,
   '{"e5ad606c-53dd-4df9-abf1-ed657bddea28": [], "1800fef4-9f09-42b9-9cec-440db83e6940": ["shot_1"]}');

insert into public.store_option_choice_prices (store_id, option_group_id, choice_id, price) values
  (:'store_id', 'fc973a69-7173-4f58-bc56-7acbc74692e5', 'milk_oat', 700),
  (:'store_id', 'ef553607-0da2-40bd-be8c-0be00df37814', 'bean_ethiopia', 1000);

insert into public.store_option_choice_status (store_id, option_group_id, group_key, choice_id, is_sold_out, stock_quantity) values
  (:'store_id', 'fc973a69-7173-4f58-bc56-7acbc74692e5', '우유선택', 'milk_soy', true, null),
  (:'store_id', null, '원두선택', 'bean_ethiopia', false, 0);

-- Takeout is 300 won cheaper for drinks.
insert into public.store_menu_takeout_prices (store_id, menu_id, takeout_price)
select :'store_id', m.id, coalesce(p.sale_price, m.price) - 300
  from public.menus m
  left join public.store_menu_prices p on p.menu_id = m.id and p.store_id = :'store_id'
 where m.category_id in ('cat1', 'cat2', 'cat3', 'cat4');

insert into public.store_menu_category_orders (store_id, category_id, menu_id, channel, sort_order)
select :'store_id', 'cat1', md5('pernavik-menu:' || k)::uuid, 'kiosk', o
  from unnest(array['cafe_latte', 'americano', 'vanilla_latte', 'cold_brew', 'einspanner', 'cappuccino', 'espresso'])
       with ordinality as t(k, o);

insert into public.display_banners (id, channel, status, title, description, media_url, media_type, position,
                                    start_date, end_date, store_id, target_stores, placement, image_fit)
values
  ('df828bd8-a123-4094-95f2-75b4bb46d722', 'kiosk', 'active', '겨울 시즌 딸기 메뉴', '생딸기 라떼와 스무디를 만나보세요',
   :'media_base' || '/banners/strawberry-season.svg', 'image', 1, '2026-01-01', null, null, '{}', 'primary', 'contain_center'),
  ('3723f913-6769-4bad-93cf-954fbd0a03f4', 'kiosk', 'active', '개인컵 300원 할인', '개인컵을 사용하면 음료 300원 할인',
   :'media_base' || '/banners/personal-cup.svg', 'image', 2, null, null, null, '{}', null, 'fill_width'),
  ('aa5221a9-b8ce-4b8e-886a-5b7886be5774', 'kiosk', 'active', '성수점 오픈 기념 스탬프 2배', null,
   :'media_base' || '/banners/seongsu-open.svg', 'image', 3, null, null, :'store_id', '{}', 'primary', 'fill_height'),
  ('ebb12f14-b9b4-4cd2-a7c2-971851fae614', 'kiosk', 'active', '결제 화면 세트 할인', '디저트와 함께 주문하면 500원 할인',
   :'media_base' || '/banners/dessert-set.svg', 'image', 1, null, null, null, '{}', 'kiosk_checkout', 'contain_top'),
  ('1908f5ec-c15d-4ff1-959c-efd2926c8b79', 'kiosk', 'scheduled', '봄 시즌 벚꽃 라떼', null,
   :'media_base' || '/banners/cherry-blossom.svg', 'image', 4, '2027-03-01', '2027-04-30', null, '{}', 'primary', null),
  ('66a5cf57-498a-4d39-ae41-7dffea800f96', 'app', 'active', '앱 전용 쿠폰', null,
   :'media_base' || '/banners/app-coupon.svg', 'image', 1, null, null, null, '{}', null, null);

-- Gift vouchers: the demo store redeems under a branch code of its own; the
-- broker's product codes stand for these menus (the broker simulator's demo
-- vouchers use them).
insert into private.inumber_store_branches (store_id, branch_code) values (:'store_id', 'PV-SEONGSU-001');
insert into public.inumber_products (store_id, product_code, menu_id)
select null, p.code, md5('pernavik-menu:' || p.menu)::uuid
  from (values ('PV-AMERICANO', 'americano'), ('PV-LATTE', 'cafe_latte')) as p(code, menu);

commit;
