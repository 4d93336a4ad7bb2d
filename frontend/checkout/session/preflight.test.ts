import { describe, expect, it } from "vitest";
import { CHECKOUT_TEXTS } from "../preflightTexts";
import { payPressed } from "./preflight";
import { harness, saleOf } from "./testing";

describe("offline pay button and the queue's room", () => {
  it.each(["card", "easy"] as const)(
    "offline, a %s sale the queue could not keep is refused before any charge",
    (method) => {
      const h = harness(saleOf({ online: false, method }));
      h.setQueueRoom(false);
      payPressed(h.session);
      expect(h.session.view).toMatchObject({
        errorText: CHECKOUT_TEXTS.offlineQueueFull,
        cardOpen: false,
        simpleOpen: false,
        dispatchGeneration: null,
        paymentBlock: null,
        sideEffectBlock: null,
        deferring: false,
      });
      expect(h.log.writes).toEqual([]);
      expect(h.orders).toEqual([]);
      // The estimate is the order as it would be queued, before its card evidence exists.
      expect(h.queueChecks).toHaveLength(1);
      expect(h.queueChecks[0]).toMatchObject({ total: 4_500, paymentMethod: method });
      expect(h.queueChecks[0].cardInfo).not.toHaveProperty("kicc_terminal");
    },
  );

  it("offline with room the payment dialog opens", () => {
    const h = harness(saleOf({ online: false }));
    payPressed(h.session);
    expect(h.session.view).toMatchObject({ errorText: null, cardOpen: true });
    expect(h.queueChecks).toHaveLength(1);
  });

  it("an online sale is not held to the queue's room", () => {
    const h = harness(saleOf({ online: true }));
    h.setQueueRoom(false);
    payPressed(h.session);
    expect(h.session.view).toMatchObject({ errorText: null, membershipOpen: true });
    expect(h.queueChecks).toEqual([]);
  });
});
