import assert from "node:assert/strict";
import { performance } from "node:perf_hooks";
import { after, before, describe, test } from "node:test";
import { admin, client, DEMO_STORE_ID, sql } from "./helpers.ts";
import { privateGateway } from "./privateGateway.ts";

// A procedure that runs as long as it is told and answers the statement
// time-out it ran under: a stand-in for any statement without end.
const PROBE = "load_probe_sleep";
// Back-tracks over the text of a menu's options for longer than anyone waits.
const BACKTRACKING = "(.*)*\\1x";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function activeProbes(text: string): Promise<number> {
  const rows = await sql<{ n: number }>(
    "select count(*)::int as n from pg_stat_activity where state = 'active' and pid <> pg_backend_pid() " +
      "and position($1 in query) > 0 and query not like '%pg_stat_activity%'",
    [text],
  );
  return rows[0].n;
}

// Today's back end lets such statements run on after their clients gave up.
async function cancelLeftovers(text: string): Promise<void> {
  await sql(
    "select pg_cancel_backend(pid) from pg_stat_activity where pid <> pg_backend_pid() " +
      "and position($1 in query) > 0 and query not like '%pg_stat_activity%'",
    [text],
  );
}

before(async () => {
  await sql(
    `create or replace function public.${PROBE}(p_seconds double precision) returns text
     language sql as $$ select current_setting('statement_timeout') from pg_sleep(p_seconds) $$`,
  );
  await sql(`grant execute on function public.${PROBE}(double precision) to anon, authenticated`);
});

after(async () => {
  await cancelLeftovers(PROBE);
  await cancelLeftovers(" ~ ");
  await sql(`drop function if exists public.${PROBE}(double precision)`);
  await admin.end();
});

describe("no query without end, no pool held by one source", () => {
  test("twenty back-tracking reads from one address are refused while another address is served", async (t) => {
    const attacker = client({ localAddress: "127.0.0.21" });
    const kiosk = client({ localAddress: "127.0.0.22" });
    try {
      const reads = Array.from({ length: 20 }, () =>
        attacker
          .from("menus")
          .select("id")
          .filter("options", "match", BACKTRACKING)
          .abortSignal(AbortSignal.timeout(15_000))
          .then((r) => r),
      );
      await sleep(300);
      const started = performance.now();
      const version = await kiosk
        .rpc("get_store_menu_version", { p_store_id: DEMO_STORE_ID })
        .abortSignal(AbortSignal.timeout(15_000));
      const kioskMs = performance.now() - started;
      t.diagnostic(
        `get_store_menu_version from another address answered in ${kioskMs.toFixed(0)} ms ` +
          "while one address ran 20 back-tracking reads",
      );
      assert.equal(version.error, null, JSON.stringify(version.error));
      assert.equal(typeof version.data, "string");
      for (const r of await Promise.all(reads)) {
        assert.equal(r.status, 400, `the starving read is refused: ${JSON.stringify(r.error)}`);
        assert.equal(r.error?.code, "PGRST100");
      }
      // Any column, short or not, written as a filter of a logic tree too.
      for (const [column, op] of [
        ["name", "imatch"],
        ["description", "match"],
      ]) {
        const { status, error } = await kiosk.from("menus").select("id").filter(column, op, "^a");
        assert.equal(status, 400, `${op} on ${column}`);
        assert.equal(error?.code, "PGRST100");
      }
      const tree = await kiosk.from("menus").select("id").or(`name.eq.x,options.match.${BACKTRACKING}`);
      assert.equal(tree.status, 400);
    } finally {
      await cancelLeftovers(" ~ ");
    }
  });

  test("with a length set, match and imatch test short text values only", async () => {
    const { gateway, client: privateClient } = await privateGateway({ KIOSK_REST_MATCH_MAX_LENGTH: "24" });
    try {
      const reader = privateClient();
      const { data, error } = await reader
        .from("menus")
        .select("name, description")
        .filter("description", "imatch", "커피|라떼|카푸치노");
      assert.equal(error, null);
      const names = (data as { name: string; description: string }[]).map((m) => m.name);
      assert.ok(names.includes("바닐라 라떼") && names.includes("카푸치노"), names.join(", "));
      assert.ok(!names.includes("아메리카노"), "a value longer than the length is not tested");
      for (const m of data as { description: string }[]) assert.ok(m.description.length <= 24);
      for (const column of ["options", "id"]) {
        const refused = await reader.from("menus").select("id").filter(column, "match", "^a");
        assert.equal(refused.status, 400, `match on ${column}`);
        assert.equal(refused.error?.code, "PGRST100");
      }
    } finally {
      await gateway.stop();
    }
  });

  test("a statement is cut at the time-out of its role: 3 s anonymous, 8 s signed in", async () => {
    try {
      const anon = client({ localAddress: "127.0.0.26" });
      const anonSetting = await anon.rpc(PROBE, { p_seconds: 0 });
      assert.equal(anonSetting.data, "3s");
      const signedIn = client({ localAddress: "127.0.0.26" });
      const { error: signInError } = await signedIn.auth.signInAnonymously();
      assert.equal(signInError, null);
      const userSetting = await signedIn.rpc(PROBE, { p_seconds: 0 });
      assert.equal(userSetting.data, "8s");
      await signedIn.auth.signOut();

      const cut = await anon.rpc(PROBE, { p_seconds: 10 });
      assert.equal(cut.status, 500);
      assert.equal(cut.error?.code, "57014", JSON.stringify(cut));
      // The connection it ran on serves the next call.
      const next = await anon.rpc("get_store_menu_version", { p_store_id: DEMO_STORE_ID });
      assert.equal(next.error, null);
    } finally {
      await cancelLeftovers(PROBE);
    }
  });

  test("the statement of a client that has gone away is cancelled", async () => {
    const signedIn = client({ localAddress: "127.0.0.27" });
    try {
      await signedIn.auth.signInAnonymously();
      const gone = new AbortController();
      // then() sends the request now; a builder left alone sends nothing.
      const call = signedIn
        .rpc(PROBE, { p_seconds: 30 })
        .abortSignal(gone.signal)
        .then((r) => r);
      for (let i = 0; i < 50 && (await activeProbes(PROBE)) === 0; i++) await sleep(20);
      assert.equal(await activeProbes(PROBE), 1, "the statement runs");
      gone.abort();
      assert.notEqual((await call).error, null);
      // Well before the 8 s time-out of a signed-in user.
      let left = 1;
      for (let i = 0; i < 40 && left > 0; i++) {
        await sleep(50);
        left = await activeProbes(PROBE);
      }
      assert.equal(left, 0, "the statement still runs after its client left");
    } finally {
      await signedIn.auth.signOut();
      await cancelLeftovers(PROBE);
    }
  });

  test("one address runs only its share of the pool at once; another address is served meanwhile", async () => {
    const busy = client({ localAddress: "127.0.0.23" });
    const kiosk = client({ localAddress: "127.0.0.24" });
    try {
      let firstDone = Infinity;
      const calls = Array.from({ length: 20 }, () =>
        busy.rpc(PROBE, { p_seconds: 1 }).then((r) => {
          firstDone = Math.min(firstDone, performance.now());
          return r;
        }),
      );
      let most = 0;
      for (let i = 0; i < 10; i++) {
        await sleep(30);
        most = Math.max(most, await activeProbes(PROBE));
      }
      const version = await kiosk.rpc("get_store_menu_version", { p_store_id: DEMO_STORE_ID });
      const answered = performance.now();
      assert.equal(version.error, null);
      assert.ok(answered < firstDone, "the other address waited for the busy one");
      assert.ok(most > 0 && most <= 8, `the busy address ran ${most} statements at once`);
      for (const r of await Promise.all(calls))
        assert.equal(r.data, "3s", "every call of the busy address ran");

      // Beyond what may wait, calls are refused at once.
      const flood = await Promise.all(Array.from({ length: 80 }, () => busy.rpc(PROBE, { p_seconds: 0.2 })));
      const refused = flood.filter((r) => r.status === 429);
      assert.ok(refused.length > 0, "some calls of the flood are refused");
      for (const r of refused) assert.equal(r.error?.code, "too_many_requests");
      assert.equal(flood.filter((r) => r.data === "3s").length + refused.length, 80);
    } finally {
      await cancelLeftovers(PROBE);
    }
  });
});
