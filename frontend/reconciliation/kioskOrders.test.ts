import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  createKioskOrderWith,
  pickOfflineOrderNumber,
  queueCanTakeOrder,
  replayQueuedOrder,
  type CreateOrderContext,
  type KioskOrderRequest,
} from "./kioskOrders";
import {
  AGENT_EVIDENCE_RESERVE_BYTES,
  createOfflineQueue,
  OFFLINE_ARCHIVE_OPERATION_ID,
  OFFLINE_ARCHIVE_SCOPE,
  OFFLINE_QUEUE_MAX_BYTES,
  OFFLINE_QUEUE_SCOPE,
  type OfflineQueue,
  type OfflineQueuedOrder,
} from "./offlineQueue";
import {
  memoryJournal,
  memoryStorage,
  queuedOrder,
  replayContext,
  shellQueue,
} from "./queueFixtures";
import { handleOrderAck, recoveryReportItems, resendPass, startRecoveryReport } from "./orderLoops";
import { offlineQueueBannerTexts } from "./OfflineQueueBanner";
import type { LanBus, LanBusStatus } from "../shell/lanBus";

function memoryQueue(): OfflineQueue {
  const store = new Map<string, string>();
  return createOfflineQueue({
    wal: { load: async () => null, write: async () => null, clear: async () => true },
    storage: () => ({
      getItem: (k) => store.get(k) ?? null,
      setItem: (k, v) => void store.set(k, v),
    }),
    isNative: () => false,
    now: () => new Date(),
    notify: () => {},
  });
}

function fakeBus(status: LanBusStatus = "open", accept = true) {
  const sent: { type: string; payload: unknown }[] = [];
  const bus: LanBus = {
    start: () => {},
    stop: () => {},
    send: (type, payload) => {
      if (!accept) return false;
      sent.push({ type, payload });
      return true;
    },
    subscribe: () => () => {},
    onStatusChange: () => () => {},
    getStatus: () => status,
  };
  return { bus, sent };
}

const request = (extra: Partial<KioskOrderRequest> = {}): KioskOrderRequest => ({
  items: [
    {
      menuId: "m1",
      name: "Americano",
      nameKo: "아메리카노",
      basePrice: 4300,
      optionPrice: 500,
      qty: 2,
      options: [
        {
          groupId: "g",
          groupName: "Size",
          groupNameKo: "사이즈",
          choiceId: "L",
          choiceName: "Large",
          choiceNameKo: "라지",
          price: 500,
        },
      ],
    },
  ],
  subtotal: 9600,
  discount: 0,
  total: 9600,
  paymentMethod: "card",
  pickupType: "store",
  pagerNumber: "007",
  customerPhone: null,
  barcodeCode: null,
  userCouponCode: null,
  inumberRedemption: null,
  cardInfo: { kicc_terminal: { approval_no: "1" } },
  b2bCompanyId: null,
  rewardDrinkExclude: 0,
  stampCouponIds: [],
  couponLineIds: null,
  clientOrderId: "c-1",
  ...extra,
});

function context(
  rpc: (name: string, params: Record<string, unknown>) => unknown,
  extra: Partial<CreateOrderContext> = {},
) {
  const queue = memoryQueue();
  const { bus, sent } = fakeBus();
  const active = vi.fn();
  const ctx: CreateOrderContext = {
    client: { rpc: vi.fn(async (n: string, p: Record<string, unknown>) => rpc(n, p)) as never },
    storeId: "s1",
    deviceOrderToken: "tok",
    waitMinutes: 8,
    connectivity: "online",
    language: "ko",
    orderPrefix: "A",
    orderNoBase: null,
    queue,
    getBus: () => bus,
    setActiveOrder: active,
    recordLanguage: vi.fn(),
    recordVoucher: vi.fn(async () => ({ ok: true, durable: true, queued: false })),
    sender: vi.fn(),
    ...extra,
  };
  return { ctx, queue, sent, active };
}

/** Offline sales: queued without a call. */
const offlineContext = (queue: OfflineQueue) =>
  context(() => ({ data: null, error: null }), { queue, connectivity: "offline" }).ctx;

beforeEach(() => vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(true));

describe("createKioskOrder", () => {
  it("commits with the lines and parameters the procedure takes", async () => {
    const { ctx, active } = context(() => ({
      data: {
        success: true,
        order_id: "o1",
        order_number: "A-042",
        display_number: 42,
        status: "pending",
        stamp: null,
      },
      error: null,
    }));
    const result = await createKioskOrderWith(ctx, request());
    expect(result).toEqual({
      success: true,
      orderId: "o1",
      orderNumber: "42",
      estimatedTime: 8,
      stamp: { success: false, error: "NO_MEMBER" },
      clientOrderId: "c-1",
    });
    const [name, params] = (ctx.client?.rpc as ReturnType<typeof vi.fn>).mock.calls[0];
    expect(name).toBe("kiosk_create_order");
    expect(params).toMatchObject({
      p_client_order_id: "c-1",
      p_card_info: { kicc_terminal: { approval_no: "1" }, kiosk_pager_number: "7" },
      p_items: [
        {
          menu_id: "m1",
          menu_name: "아메리카노",
          quantity: 2,
          unit_price: 4800,
          total_price: 9600,
          selected_options: [
            {
              group_id: "g",
              group_name: "사이즈",
              choice_id: "L",
              choice_name: "라지",
              price: 500,
            },
          ],
        },
      ],
      p_device_order_token: "tok",
    });
    expect("p_order_no_base" in params).toBe(false);
    expect(active).toHaveBeenCalledWith(
      expect.objectContaining({ id: "o1", orderNumber: "42", clientOrderId: "c-1" }),
    );
    expect(ctx.recordLanguage).toHaveBeenCalledWith("o1");
  });

  it("offline: queued with an OFF number, announced at once, and no call made", async () => {
    const { ctx, queue, sent } = context(
      () => {
        throw new Error("must not be called");
      },
      { connectivity: "offline" },
    );
    const result = await createKioskOrderWith(ctx, request());
    expect(result).toMatchObject({
      success: true,
      orderId: "offline-c-1",
      stamp: { success: false, error: "OFFLINE" },
    });
    expect(result.orderNumber).toMatch(/^OFF-\d{3}$/);
    const [entry] = queue.getOfflineQueueEntries();
    expect(entry.lanDelivery).toMatchObject({
      state: "sent",
      attempts: 1,
      lastError: "POS_ACK_WAITING",
    });
    expect(sent[0]).toMatchObject({
      type: "order_created",
      payload: {
        clientOrderId: "c-1",
        channel: "kiosk",
        pickupType: "store",
        tableNumber: "7",
        totalAmount: 9600,
        items: [{ name: "아메리카노", qty: 2, options: "라지", unitPrice: 4800 }],
      },
    });
    expect(ctx.recordLanguage).not.toHaveBeenCalled();
  });

  it("an unknown outcome is queued; a definite refusal of an order that exists is a success", async () => {
    const dropped = context(() => ({
      data: null,
      error: { message: "TypeError: fetch failed", code: "" },
      status: 0,
    }));
    const queued = await createKioskOrderWith(dropped.ctx, request());
    expect(queued.orderId).toBe("offline-c-1");
    expect(dropped.queue.getOfflineQueueEntries()).toHaveLength(1);

    const row = {
      id: "o7",
      status: "pending",
      estimated_time: 5,
      channel: "kiosk",
      total: 9600,
      order_number: "A-007",
      display_number: 7,
    };
    const exists = context((name) =>
      name === "kiosk_create_order"
        ? { data: { success: false, error: "SOMETHING" }, error: null }
        : { data: row, error: null },
    );
    expect(await createKioskOrderWith(exists.ctx, request())).toMatchObject({
      success: true,
      orderId: "o7",
      orderNumber: "7",
    });

    const refused = context((name) =>
      name === "kiosk_create_order"
        ? { data: { success: false, error: "MENU_SOLD_OUT" }, error: null }
        : { data: null, error: null },
    );
    expect(await createKioskOrderWith(refused.ctx, request())).toEqual({
      success: false,
      error: "MENU_SOLD_OUT",
      clientOrderId: "c-1",
    });
  });

  it("a queue that cannot save answers ambiguous, never a definite failure", async () => {
    const { ctx } = context(() => ({}), { connectivity: "offline" });
    ctx.queue.enqueueOfflineOrder = async () => {
      throw new Error("OFFLINE_ORDER_QUEUE_CAPACITY_EXCEEDED");
    };
    const result = await createKioskOrderWith(ctx, request());
    expect(result.success).toBe(false);
    expect(result.commitAmbiguous).toBe(true);
    expect(result.error).toMatch(/^OFFLINE_ORDER_DURABLE_SAVE_FAILED:/);
  });

  it.each([
    [
      { couponNum: "1", compCode: "C", couponType: "00", amount: 0 },
      "INUMBER_REDEMPTION_EVIDENCE_REQUIRED",
    ],
    [
      { couponNum: "1", compCode: "C", couponType: "00", amount: 100, alreadyRedeemed: false },
      "INUMBER_PRE_REDEMPTION_REQUIRED",
    ],
    [
      { couponNum: "1", compCode: "C", couponType: "00", amount: 100, alreadyRedeemed: true },
      "INUMBER_PRE_REDEMPTION_STATE_MISMATCH",
    ],
  ])("a voucher %j is refused with %s before anything is sent", async (voucher, error) => {
    const { ctx } = context(() => ({}));
    expect(await createKioskOrderWith(ctx, request({ inumberRedemption: voucher }))).toEqual({
      success: false,
      error,
    });
    expect(ctx.client?.rpc).not.toHaveBeenCalled();
  });
});

describe("offline numbers, resend, acks and the report", () => {
  it("picks an OFF number no waiting order has", () => {
    const taken = Array.from({ length: 998 }, (_, i) => `OFF-${String(i + 1).padStart(3, "0")}`);
    expect(pickOfflineOrderNumber(taken, () => 0)).toBe("OFF-999");
  });

  it("resends what is not acknowledged, and acks of this store only change the delivery", async () => {
    const { ctx, queue } = context(() => ({}), {
      connectivity: "offline",
      getBus: () => fakeBus("open", false).bus,
    });
    await createKioskOrderWith(ctx, request());
    expect(queue.getOfflineQueueEntries()[0].lanDelivery).toMatchObject({
      state: "pending",
      lastError: "POS_LAN_SOCKET_NOT_OPEN",
    });
    const open = fakeBus();
    await resendPass(open.bus, "s1", queue);
    expect(open.sent).toHaveLength(1);
    const ack = (storeId: string, payload: Record<string, unknown>) =>
      handleOrderAck(
        { eventId: "e", type: "order_created_ack", storeId, source: "pos", payload, sentAt: "t" },
        "s1",
        queue,
      );
    await ack("other", { clientOrderId: "c-1", accepted: true });
    expect(queue.getOfflineQueueEntries()[0].lanDelivery.state).toBe("sent");
    await ack("s1", { clientOrderId: "c-1", accepted: false });
    expect(queue.getOfflineQueueEntries()[0].lanDelivery).toMatchObject({
      state: "pending",
      lastError: "POS_ORDER_REJECTED",
    });
    await ack("s1", {
      clientOrderId: "c-1",
      accepted: true,
      acknowledgedAt: "2026-01-01T00:00:00Z",
    });
    const [entry] = queue.getOfflineQueueEntries();
    expect(entry.lanDelivery).toEqual({
      state: "acked",
      attempts: 2,
      lastAttemptAt: expect.any(String),
      acknowledgedAt: "2026-01-01T00:00:00Z",
    });
    expect(entry.syncAttempts).toBe(0);
    await resendPass(open.bus, "s1", queue);
    expect(open.sent).toHaveLength(1);
  });

  it("an acknowledgement that lands during a resend pass stands", async () => {
    const { ctx, queue } = context(() => ({}), { connectivity: "offline" });
    await createKioskOrderWith(ctx, request({ clientOrderId: "c-1" }));
    await createKioskOrderWith(ctx, request({ clientOrderId: "c-2" }));
    const ack = (clientOrderId: string) =>
      handleOrderAck(
        {
          eventId: "e",
          type: "order_created_ack",
          storeId: "s1",
          source: "pos",
          payload: { clientOrderId, accepted: true },
          sentAt: "t",
        },
        "s1",
        queue,
      );
    // The terminal answers an earlier announcement of c-2 while the pass sends
    // c-1: recorded before the pass reaches c-2 it spares the resend; landing
    // while the pass records c-1, it still outranks the pass's record of c-2.
    const cases: [string, (f: () => void) => void, string[]][] = [
      ["before", (f) => f(), ["c-1"]],
      ["during", (f) => queueMicrotask(f), ["c-1", "c-2"]],
    ];
    for (const [, arrives, resent] of cases) {
      for (const id of ["c-1", "c-2"]) await queue.updateLanDelivery(id, { state: "sent" });
      const acked: Promise<void>[] = [];
      const { bus, sent } = fakeBus();
      const send = bus.send;
      bus.send = (type, payload) => {
        if ((payload as { clientOrderId: string }).clientOrderId === "c-1")
          arrives(() => acked.push(ack("c-2")));
        return send(type, payload);
      };
      await resendPass(bus, "s1", queue);
      await Promise.all(acked);
      expect(sent.map((m) => (m.payload as { clientOrderId: string }).clientOrderId)).toEqual(
        resent,
      );
      expect(queue.getOfflineQueueEntries().map((e) => e.lanDelivery.state)).toEqual([
        "sent",
        "acked",
      ]);
    }
  });

  it("reports stopped orders with the masked voucher first", () => {
    const items = recoveryReportItems(
      [
        {
          id: "c-9",
          createdAt: "t",
          offlineOrderNumber: "OFF-001",
          lanDelivery: { state: "acked", attempts: 1 },
          syncAttempts: 3,
          syncState: "manual_review",
          blockedReason: "PERMANENT_BUSINESS_REJECTION",
          blockedDetail: "x",
          params: {
            storeId: "s1",
            paymentMethod: "easy",
            total: 100,
            cardInfo: { kicc_terminal: { approval_no: " 12 " } },
            inumberRedemption: { couponNum: "900011112222", couponType: "00", amount: 100 },
          } as unknown as OfflineQueuedOrder["params"],
        },
      ],
      "s1",
    );
    expect(items[0]).toMatchObject({ method: "easy", approval_no: "12", transaction_id: null });
    expect(items[0].wal_reason).toBe(
      "INUMBER coupon=****2222 type=00 amount=100 brandAuth=? originalAuth=? | PERMANENT_BUSINESS_REJECTION: x",
    );
  });

  it("a replay answered with a duplicate of its own client order id is looked up and counts as delivered", async () => {
    const row = {
      id: "o3",
      status: "pending",
      estimated_time: 5,
      channel: "kiosk",
      total: 9600,
      order_number: "A-003",
      display_number: 3,
    };
    const client = {
      rpc: vi.fn(async (name: string) =>
        name === "kiosk_create_order"
          ? {
              data: null,
              error: {
                code: "23505",
                message:
                  'duplicate key value violates unique constraint "orders_client_order_id_unique"',
              },
            }
          : { data: row, error: null },
      ),
    };
    const { ctx, queue } = context(() => ({}), { connectivity: "offline" });
    await createKioskOrderWith(ctx, request());
    const [entry] = queue.getOfflineQueueEntries();
    const answer = await replayQueuedOrder(replayContext(client), entry);
    expect(answer).toMatchObject({ success: true, orderNumber: "A-003" });
  });

  it("a queued order keeps its discount-group codes and the replay records them under its new id", async () => {
    const { ctx, queue } = context(() => ({}), { connectivity: "offline" });
    const codes = {
      groupId: "g1",
      redemptions: [{ code: "1001", redeemed_amount: 1500, authorization_token: "t1" }],
    };
    await createKioskOrderWith(ctx, request({ discountGroupRedemption: codes }));
    const [entry] = queue.getOfflineQueueEntries();
    expect(entry.params.discountGroupRedemption).toEqual(codes);
    const redeemGroups = vi.fn();
    const client = {
      rpc: vi.fn(async () => ({
        data: { success: true, order_id: "o-9", order_number: "A-009" },
        error: null,
      })),
    };
    const replay = (currentStoreId: string) =>
      replayQueuedOrder(
        {
          client,
          currentStoreId,
          currentToken: "tok",
          waitMinutes: 8,
          orderNoBase: null,
          recordVoucher: vi.fn(),
          sender: vi.fn(),
          redeemGroups,
        },
        entry,
      );
    await replay("s1");
    expect(redeemGroups).toHaveBeenCalledWith("o-9", "s1", codes);
    // Another store's kiosk never records them.
    await replay("s2");
    expect(redeemGroups).toHaveBeenCalledTimes(1);
  });
});

describe("offline queue strip", () => {
  const status = (extra = {}) => ({
    pending: 0,
    blocked: 0,
    posUnconfirmed: 0,
    lastError: null,
    forcedOffline: false,
    nearlyFull: false,
    ...extra,
  });
  it.each([
    ["online, nothing waiting", status(), "online", null],
    [
      "offline, nothing waiting",
      status(),
      "offline",
      { state: "서버 연결 일시 불통 — 회원·쿠폰 기능이 제한됩니다", queue: "", urgent: false },
    ],
    [
      "back online with orders",
      status({ pending: 2 }),
      "online",
      {
        state: "서버 연결 복구 — 저장 주문을 전송 중입니다",
        queue: "안전 저장 주문 2건",
        urgent: false,
      },
    ],
    [
      "forced offline, unconfirmed",
      status({ pending: 2, posUnconfirmed: 1, forcedOffline: true }),
      "offline",
      {
        state: "관리자 강제 OFFLINE — 자동 서버 전송이 중지되어 있습니다",
        queue: "안전 저장 주문 2건 · POS 미확인 1건",
        urgent: true,
      },
    ],
  ])("%s", (_n, s, c, expected) => {
    expect(offlineQueueBannerTexts(s, c)).toEqual(expected);
  });
});

// An order as the checkout queues it offline: three lines with their option
// ids, the receipt snapshot and the agent's approval with its whole reply.
function checkoutLikeRequest(clientOrderId: string): KioskOrderRequest {
  const line = (n: number) => ({
    menuId: `1111111${n}-1111-4111-8111-111111111111`,
    name: `Cafe Latte ${n}`,
    nameKo: `카페라떼 ${n}`,
    basePrice: 4500,
    optionPrice: 500,
    qty: 1,
    options: ["사이즈", "샷 추가"].map((group, g) => ({
      groupId: `2222222${g}-2222-4222-8222-22222222222${n}`,
      groupName: group,
      groupNameKo: group,
      choiceId: `3333333${g}-3333-4333-8333-33333333333${n}`,
      choiceName: g === 0 ? "라지" : "1샷",
      choiceNameKo: g === 0 ? "라지" : "1샷",
      price: g === 0 ? 500 : 0,
    })),
  });
  const reply: Record<string, string> = { SUC: "00", MSG: "정상승인", RS04: "0000" };
  for (let i = 1; i <= 12; i++) reply[`RS${String(i).padStart(2, "0")}`] ||= "신한카드 0000000";
  return request({
    items: [line(1), line(2), line(3)],
    subtotal: 15000,
    total: 15000,
    clientOrderId,
    cardInfo: {
      receipt_snapshot: {
        version: 1,
        items: [1, 2, 3].map((n) => ({
          name: `카페라떼 ${n}`,
          qty: 1,
          unitPrice: 5000,
          options: "라지, 1샷",
        })),
        subtotal: 15000,
        discounts: [],
        total: 15000,
      },
      kicc_terminal: {
        payment_method: "credit",
        evidence_status: "complete",
        approval_no: "12345678",
        transaction_id: "000000000001",
        transaction_date: "260301120002",
        card_name: "신한카드",
        card_no: "949019******1234",
        raw: reply,
      },
    },
  });
}

describe("offline queue capacity", () => {
  // Offline sales queued in the journal without a call.
  function offlineSale() {
    const { queue, journal } = shellQueue();
    const ctx = offlineContext(queue);
    return { queue, journal, ctx };
  }
  const ctxFor = (queue: OfflineQueue) => ({
    storeId: "s1",
    deviceOrderToken: "tok",
    orderPrefix: "A",
    queue,
  });

  it("refuses, before the charge, the first order the full queue could not keep whatever it gains later", async () => {
    const { queue, journal, ctx } = offlineSale();
    let queued = 0;
    while (queueCanTakeOrder(ctxFor(queue), checkoutLikeRequest(`c-${queued}`))) {
      const done = await createKioskOrderWith(ctx, checkoutLikeRequest(`c-${queued}`));
      expect(done.success).toBe(true);
      queued += 1;
    }
    // About 2.9 KB per order: fewer than the 480 KiB would hold bare, for the room kept.
    expect(queued).toBeGreaterThan(100);
    expect(queued).toBeLessThan(175);
    // The estimate held: one more order with the largest evidence, and every
    // entry's bookkeeping at its largest, still fit.
    const last = checkoutLikeRequest("c-last");
    const bulky = { ...(last.cardInfo as Record<string, unknown>) };
    bulky.kicc_terminal = {
      approval_no: "1",
      raw: { BIG: "x".repeat(AGENT_EVIDENCE_RESERVE_BYTES - 40) },
    };
    await createKioskOrderWith(ctx, { ...last, cardInfo: bulky });
    const record = journal.records.get(OFFLINE_QUEUE_SCOPE) as { orders: OfflineQueuedOrder[] };
    expect(record.orders).toHaveLength(queued + 1);
    const worst = {
      ...record,
      orders: record.orders.map((o) => ({
        ...o,
        syncAttempts: 999_999_999,
        nextSyncAt: new Date().toISOString(),
        lastError: "오".repeat(63),
        syncState: "manual_review",
        blockedReason: "PERMANENT_BUSINESS_REJECTION",
        blockedDetail: "오".repeat(170),
        blockedAt: new Date().toISOString(),
        lanDelivery: {
          state: "pending",
          attempts: 999_999_999,
          lastAttemptAt: new Date().toISOString(),
          lastError: "오".repeat(63),
          acknowledgedAt: new Date().toISOString(),
        },
      })),
    };
    expect(new TextEncoder().encode(JSON.stringify(worst)).length).toBeLessThanOrEqual(
      OFFLINE_QUEUE_MAX_BYTES,
    );
  });

  it("keeps only the approval of an agent reply larger than an entry may carry", async () => {
    const { journal, ctx } = offlineSale();
    const r = checkoutLikeRequest("c-big");
    const cardInfo = {
      ...(r.cardInfo as Record<string, unknown>),
      kicc_terminal: { approval_no: "12345678", raw: { BIG: "x".repeat(20_000) } },
    };
    await createKioskOrderWith(ctx, { ...r, cardInfo });
    const record = journal.records.get(OFFLINE_QUEUE_SCOPE) as { orders: OfflineQueuedOrder[] };
    expect(record.orders[0].params.cardInfo?.kicc_terminal).toEqual({ approval_no: "12345678" });
  });

  it("warns staff on the strip from 80 % of the capacity", async () => {
    const { queue, ctx } = offlineSale();
    const warnText = "주문 저장 공간이 거의 찼습니다. 인터넷 연결을 확인해 주세요.";
    const strip = () =>
      offlineQueueBannerTexts(
        {
          pending: queue.getOfflineQueueEntries().length,
          blocked: 0,
          posUnconfirmed: 0,
          lastError: null,
          forcedOffline: false,
          nearlyFull: queue.fillRatio() >= 0.8,
        },
        "offline",
        warnText,
      );
    let n = 0;
    while (queue.fillRatio() < 0.8) {
      expect(strip()?.warning).toBeUndefined();
      await createKioskOrderWith(ctx, checkoutLikeRequest(`c-${n++}`));
    }
    expect(strip()).toMatchObject({ warning: warnText, urgent: true });
    expect(queueCanTakeOrder(ctxFor(queue), checkoutLikeRequest("c-more"))).toBe(true);
  });
});

describe("the mirror of a journalled queue", () => {
  it("a mirror that cannot be written is retried; the order the journal holds is a success", async () => {
    vi.useFakeTimers();
    try {
      const journal = memoryJournal();
      const storage = memoryStorage();
      let full = true;
      const queue = createOfflineQueue({
        wal: journal.wal,
        storage: () => ({
          getItem: storage.getItem,
          setItem: (k, v) => {
            if (full) throw new DOMException("quota", "QuotaExceededError");
            storage.setItem(k, v);
          },
        }),
        isNative: () => true,
        now: () => new Date(),
        notify: () => {},
      });
      const ctx = offlineContext(queue);
      const done = await createKioskOrderWith(ctx, request({ clientOrderId: "c-mirror" }));
      expect(done).toMatchObject({ success: true, orderId: "offline-c-mirror" });
      const record = journal.records.get(OFFLINE_QUEUE_SCOPE) as { orders: OfflineQueuedOrder[] };
      expect(record.orders.map((o) => o.id)).toEqual(["c-mirror"]);
      expect(queue.getOfflineQueueEntries()).toEqual([]);
      // A change made while the mirror is stale keeps the journal's view.
      await queue.removeOfflineOrder("c-mirror");
      expect(journal.records.has(OFFLINE_QUEUE_SCOPE)).toBe(false);
      await queue.enqueueOfflineOrder({ ...record.orders[0], id: "c-next" });
      full = false;
      await vi.advanceTimersByTimeAsync(5_000);
      expect(queue.getOfflineQueueEntries().map((o) => o.id)).toEqual(["c-next"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("outside the shell the mirror is the only copy, and its failure fails the save", async () => {
    const queue = createOfflineQueue({
      wal: memoryJournal().wal,
      storage: () => ({
        getItem: () => null,
        setItem: () => {
          throw new DOMException("quota", "QuotaExceededError");
        },
      }),
      isNative: () => false,
      now: () => new Date(),
      notify: () => {},
    });
    const ctx = offlineContext(queue);
    const done = await createKioskOrderWith(ctx, request({ clientOrderId: "c-browser" }));
    expect(done).toMatchObject({ success: false, commitAmbiguous: true });
  });
});

describe("unresolved-payment report", () => {
  const stoppedOrder = (id: string, storeId = "s1") =>
    queuedOrder(id, `2026-03-01T00:00:${id.slice(-2)}.000Z`, {
      syncState: "manual_review",
      blockedReason: "REPLAY_DEADLINE_EXCEEDED",
      blockedDetail: "d",
      params: { ...queuedOrder(id, "t").params, storeId },
    });
  const ids = (n: number, prefix: string) =>
    Array.from({ length: n }, (_, i) => `${prefix}-${String(i).padStart(2, "0")}`);

  async function reporting(queued: string[], archived: string[]) {
    const journal = memoryJournal();
    const storage = memoryStorage();
    storage.setItem(
      "kiosk_offline_order_queue",
      JSON.stringify(queued.map((id) => stoppedOrder(id))),
    );
    journal.records.set(OFFLINE_ARCHIVE_SCOPE, {
      version: 1,
      operationId: OFFLINE_ARCHIVE_OPERATION_ID,
      updatedAt: "t",
      // The queue's own first entry is in the archive too, and one of another store.
      orders: [...archived, queued[0]]
        .map((id) => stoppedOrder(id))
        .concat(stoppedOrder("x-99", "s2")),
    });
    const { queue } = shellQueue(journal, storage);
    const reports: string[][] = [];
    const client = {
      rpc: vi.fn(async (_name: string, params: Record<string, unknown>) => {
        reports.push((params.p_items as { operation_id: string }[]).map((i) => i.operation_id));
        return { data: { success: true }, error: null };
      }),
    };
    vi.useFakeTimers();
    const stop = startRecoveryReport(client, "s1", "tok", queue);
    await vi.advanceTimersByTimeAsync(60_000);
    stop();
    vi.useRealTimers();
    return reports;
  }

  it("reports the archive's stopped orders after the queue's", async () => {
    const queued = ids(3, "q");
    const archived = ids(4, "a");
    const [first] = await reporting(queued, archived);
    expect(first).toEqual([...queued, ...archived]);
  });

  it("with more stopped than one report carries, the next reports send the rest in turn", async () => {
    const queued = ids(10, "q");
    const archived = ids(60, "a");
    const [first, second] = await reporting(queued, archived);
    expect(first).toHaveLength(64);
    expect(first.slice(0, 10)).toEqual(queued);
    expect(second).toHaveLength(64);
    expect(new Set([...first, ...second])).toEqual(new Set([...queued, ...archived]));
  });
});
