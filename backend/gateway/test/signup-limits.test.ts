import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, describe, test } from "node:test";
import { admin, BACKEND_URL, client, PUBLISHABLE_KEY } from "./helpers.ts";
import { privateGateway } from "./privateGateway.ts";

after(() => admin.end());

const MB = 1024 * 1024;

// What the gateway process holds, as the system counts it, after a full
// collection (asked through the test hooks) so that garbage is not counted.
async function gatewayRss(): Promise<number> {
  await fetch(`${BACKEND_URL}/__test/memory`, { method: "POST" });
  const pid = readFileSync(`${process.env.KIOSK_BACKEND_DIR}/gateway.pid`, "utf8").trim();
  const line = readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB$/m);
  assert.ok(line, "the gateway's resident size");
  return Number(line[1]) * 1024;
}

describe("sign-ups cannot fill the gateway's memory", () => {
  test("100 sign-ups with 500 KB of metadata each are refused and leave the memory as it was", async (t) => {
    const stranger = client({ localAddress: "127.0.0.33" });
    const blob = "x".repeat(500 * 1024);
    const before = await gatewayRss();
    const statuses: number[] = [];
    for (let i = 0; i < 100; i++) {
      const { data, error } = await stranger.auth.signInAnonymously({ options: { data: { blob, i } } });
      statuses.push(error?.status ?? 200);
      if (data.session) await stranger.auth.signOut({ scope: "local" });
    }
    const grown = (await gatewayRss()) - before;
    t.diagnostic(`100 sign-ups with 500 KB of metadata grew the gateway by ${(grown / MB).toFixed(1)} MB`);
    assert.deepEqual([...new Set(statuses)], [413], "every such sign-up is refused");
    assert.ok(grown < 50 * MB, `the gateway grew by ${(grown / MB).toFixed(1)} MB`);

    // Metadata within the cap, and the kiosk's own empty sign-in, still work.
    for (const data of [{ note: "y".repeat(3000) }, undefined]) {
      const kiosk = client({ localAddress: "127.0.0.33" });
      const ok = await kiosk.auth.signInAnonymously(data ? { options: { data } } : undefined);
      assert.equal(ok.error, null);
      assert.deepEqual(ok.data.user?.user_metadata, data ?? {});
      await kiosk.auth.signOut();
    }
    const over = await stranger.auth.signInAnonymously({ options: { data: { note: "z".repeat(5000) } } });
    assert.equal(over.error?.status, 400);
    assert.equal(over.error?.code, "validation_failed");
  });

  test("sign-ups from one address are capped above a store's kiosks at every refund screen; other addresses sign up", async () => {
    // Every sign-in of this store's kiosks comes from one address.
    const store = client({ localAddress: "127.0.0.31" });
    for (let i = 0; i < 120; i++) {
      const { error } = await store.auth.signInAnonymously();
      assert.equal(error, null, `sign-in ${i + 1}`);
      await store.auth.signOut();
    }
    const refused = await store.auth.signInAnonymously();
    assert.equal(refused.error?.status, 429);
    assert.equal(refused.error?.code, "over_request_rate_limit");
    assert.equal(refused.data.session, null);

    const elsewhere = client({ localAddress: "127.0.0.32" });
    const ok = await elsewhere.auth.signInAnonymously();
    assert.equal(ok.error, null);
    await elsewhere.auth.signOut();
  });
});

describe("sessions expire", () => {
  test("a session not refreshed in time ends, and its user is forgotten", async () => {
    const { gateway, client: privateClient } = await privateGateway({
      KIOSK_AUTH_SESSION_IDLE_SECONDS: "1",
      KIOSK_AUTH_SESSION_MAX_SECONDS: "3",
    });
    const held = async () => {
      const res = await fetch(`${gateway.address}/__test/memory`, { method: "POST" });
      return ((await res.json()) as { auth: { users: number; sessions: number } }).auth;
    };
    const kiosk = privateClient();
    try {
      const { data } = await kiosk.auth.signInAnonymously();
      assert.ok(data.session);
      // Refreshed in time it lives on, up to its longest life.
      await new Promise((r) => setTimeout(r, 700));
      const refreshed = await kiosk.auth.refreshSession();
      assert.equal(refreshed.error, null);
      await new Promise((r) => setTimeout(r, 1300));

      const again = await kiosk.auth.refreshSession();
      assert.equal(again.error?.code, "session_expired");
      const token = refreshed.data.session!.access_token;
      const res = await fetch(`${gateway.address}/rest/v1/stores?select=id`, {
        headers: { apikey: PUBLISHABLE_KEY, Authorization: `Bearer ${token}` },
      });
      assert.equal(res.status, 401, "the access token of an ended session is refused");
      assert.deepEqual(await held(), { users: 0, sessions: 0, signupSources: 1 });
    } finally {
      await gateway.stop();
    }
  });
});
