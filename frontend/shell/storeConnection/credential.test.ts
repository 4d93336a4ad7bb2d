import { afterEach, describe, expect, it } from "vitest";
import {
  CONNECT_ERRORS,
  UPGRADE_ERRORS,
  checkUpgradeReply,
  checkVerifyReply,
  isCredentialRejectedError,
  orderPrefixFromCode,
  restoreCredential,
  storeCredential,
} from "./credential";
import type { KeyValueStorage } from "./pageStorage";

const STORE = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const TOKEN = "ab".repeat(32);
const NOW = Date.parse("2026-12-21T10:00:00Z");
const FUTURE = "2026-12-22T10:00:00.000000+00:00";

function stored(keys: Record<string, string>) {
  localStorage.clear();
  for (const [k, v] of Object.entries(keys)) localStorage.setItem(k, v);
}

const keysLeft = () =>
  [
    "kiosk_store_id",
    "kiosk_store_name",
    "kiosk_device_order_token",
    "kiosk_device_order_token_expires_at",
    "kiosk_order_prefix",
  ].filter((k) => localStorage.getItem(k) !== null);

describe("credential restore", () => {
  afterEach(() => localStorage.clear());
  const good = {
    kiosk_store_id: STORE,
    kiosk_store_name: " 강남점 ",
    kiosk_device_order_token: TOKEN,
    kiosk_device_order_token_expires_at: FUTURE,
    kiosk_order_prefix: "B",
  };

  it("restores a whole valid credential", () => {
    stored(good);
    expect(restoreCredential(localStorage, NOW)).toEqual({
      connection: { storeId: STORE, storeName: "강남점" },
      token: TOKEN,
      expiresAt: FUTURE,
      requiresReconnect: false,
      requiresCredentialUpgrade: false,
    });
  });

  it("leaves a never connected terminal alone", () => {
    stored({ kiosk_order_prefix: "C" });
    const r = restoreCredential(localStorage, NOW);
    expect([r.connection, r.requiresReconnect, r.requiresCredentialUpgrade]).toEqual([
      null,
      false,
      false,
    ]);
    expect(keysLeft()).toEqual(["kiosk_order_prefix"]);
  });

  it.each([
    ["a store id with blanks", { kiosk_store_id: ` ${STORE}` }],
    ["a store id of another form", { kiosk_store_id: "store-1" }],
    ["a name of spaces", { kiosk_store_name: "   " }],
    ["no name", { kiosk_store_name: "" }],
  ])("removes all four keys for %s, keeping the prefix", (_n, patch) => {
    stored({ ...good, ...patch });
    const r = restoreCredential(localStorage, NOW);
    expect(r.connection).toBeNull();
    expect(r.requiresReconnect).toBe(true);
    expect(keysLeft()).toEqual(["kiosk_order_prefix"]);
  });

  it.each([
    ["63 characters", { kiosk_device_order_token: TOKEN.slice(1) }],
    ["a non-hex character", { kiosk_device_order_token: `g${TOKEN.slice(1)}` }],
    ["no token", { kiosk_device_order_token: "" }],
    [
      "an expiry equal to now",
      { kiosk_device_order_token_expires_at: new Date(NOW).toISOString() },
    ],
    ["an unparseable expiry", { kiosk_device_order_token_expires_at: "soon" }],
  ])("keeps the store and drops the token for %s", (_n, patch) => {
    stored({ ...good, ...patch });
    const r = restoreCredential(localStorage, NOW);
    expect(r.connection?.storeId).toBe(STORE);
    expect([r.token, r.requiresCredentialUpgrade, r.requiresReconnect]).toEqual([
      null,
      true,
      false,
    ]);
    expect(keysLeft()).toEqual(["kiosk_store_id", "kiosk_store_name", "kiosk_order_prefix"]);
  });
});

describe("storing the credential", () => {
  const credential = { storeId: STORE, storeName: " 강남점 ", token: TOKEN, expiresAt: FUTURE };
  // A storage that keeps everything except what `drops` decides to lose.
  function storage(
    drops: (key: string) => "throw" | "ignore" | null,
  ): Map<string, string> & KeyValueStorage {
    const map = new Map<string, string>() as Map<string, string> & KeyValueStorage;
    map.getItem = (k) => map.get(k) ?? null;
    map.setItem = (k, v) => {
      const drop = drops(k);
      if (drop === "throw") throw new DOMException("full", "QuotaExceededError");
      if (drop !== "ignore") map.set(k, v);
    };
    map.removeItem = (k) => void map.delete(k);
    return map;
  }

  it.each([
    ["a storage that keeps it", () => null, true],
    ["a full storage", (k: string) => (k === "kiosk_device_order_token" ? "throw" : null), false],
    [
      "a storage that drops a write",
      (k: string) => (k === "kiosk_store_name" ? "ignore" : null),
      false,
    ],
  ] as const)("%s", (_n, drops, kept) => {
    const local = storage(drops);
    const session = storage(() => null);
    session.setItem("kiosk_skip_legacy_credential_upgrade", "1");
    expect(storeCredential(credential, local, session)).toBe(kept);
    expect(session.has("kiosk_skip_legacy_credential_upgrade")).toBe(!kept);
    if (kept) expect(local.get("kiosk_store_name")).toBe(" 강남점 ");
  });

  it("without any storage nothing is kept", () =>
    expect(storeCredential(credential, null, null)).toBe(false));
});

describe("credential rejection", () => {
  it.each([
    [{ code: "42501", message: "VALID_PAIRED_DEVICE_REQUIRED" }, true],
    [{ code: "42501", message: "denied", hint: "store_context_mismatch" }, true],
    [{ code: 42501, details: "VALID_PAIRED_DEVICE_REQUIRED" }, true],
    [{ code: "42501", message: "permission denied" }, false],
    [{ code: "P0001", message: "VALID_PAIRED_DEVICE_REQUIRED" }, false],
    [null, false],
  ])("%j rejected=%s", (error, rejected) =>
    expect(isCredentialRejectedError(error)).toBe(rejected),
  );
});

describe("connect answer", () => {
  const ok = {
    success: true,
    store_id: STORE,
    store_name: "강남점",
    device_order_token: TOKEN,
    device_order_token_expires_at: FUTURE,
  };

  it.each([
    ["success without device_type", ok, null],
    ["device type kiosk", { ...ok, device_type: "kiosk" }, null],
    [
      "a refusal with its text",
      { success: false, error: "만료된 코드입니다" },
      "만료된 코드입니다",
    ],
    ["a refusal without text", { success: false }, CONNECT_ERRORS.verifyFailed],
    ["no object", null, CONNECT_ERRORS.verifyFailed],
    ["another device type", { ...ok, device_type: "pos" }, CONNECT_ERRORS.notKiosk],
    ["no token", { ...ok, device_order_token: undefined }, CONNECT_ERRORS.noOrderToken],
    ["a short token", { ...ok, device_order_token: "abc" }, CONNECT_ERRORS.noOrderToken],
    [
      "an expired token",
      { ...ok, device_order_token_expires_at: "2026-12-20T00:00:00Z" },
      CONNECT_ERRORS.noOrderToken,
    ],
    ["a store id that is no UUID", { ...ok, store_id: "42" }, CONNECT_ERRORS.malformedStore],
    ["an empty store name", { ...ok, store_name: " " }, CONNECT_ERRORS.malformedStore],
  ])("%s", (_n, reply, error) => {
    const checked = checkVerifyReply(reply, NOW);
    expect(checked.ok ? null : checked.error).toBe(error);
  });

  it("keeps the store name exactly as received", () => {
    const checked = checkVerifyReply({ ...ok, store_name: " 강남점 " }, NOW);
    expect(checked.ok && checked.credential.storeName).toBe(" 강남점 ");
  });

  it.each([
    ["PNV-B7K2QX", "B"],
    ["pnv-9ABCDE", "9"],
    ["PNVx12345", "X"],
    ["PNV-", "A"],
    ["", "A"],
  ])("order prefix of %j is %s", (code, prefix) => expect(orderPrefixFromCode(code)).toBe(prefix));
});

describe("upgrade answer", () => {
  const ok = {
    success: true,
    store_id: STORE,
    store_name: " 강남점 ",
    device_type: "kiosk",
    device_order_token: ` ${TOKEN} `,
    device_order_token_expires_at: FUTURE,
  };
  it.each([
    ["a good reply", ok, STORE, null],
    [
      "any store without a connection",
      { ...ok, store_id: "1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d" },
      null,
      null,
    ],
    [
      "another store",
      { ...ok, store_id: "1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d" },
      STORE,
      UPGRADE_ERRORS.unverified,
    ],
    ["a list", [], STORE, UPGRADE_ERRORS.badReply],
    ["a refusal", { success: false, error: "PIN 불일치" }, STORE, "PIN 불일치"],
    ["a refusal without text", { success: "true" }, STORE, UPGRADE_ERRORS.refused],
    ["no device type", { ...ok, device_type: undefined }, STORE, UPGRADE_ERRORS.unverified],
    [
      "an expired token",
      { ...ok, device_order_token_expires_at: "2020-01-01T00:00:00Z" },
      STORE,
      UPGRADE_ERRORS.unverified,
    ],
  ])("%s", (_n, reply, expected, error) => {
    const checked = checkUpgradeReply(reply, expected, NOW);
    expect(checked.ok ? null : checked.error).toBe(error);
    if (checked.ok)
      expect([checked.credential.storeName, checked.credential.token]).toEqual(["강남점", TOKEN]);
  });
});
