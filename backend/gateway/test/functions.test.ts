import assert from "node:assert/strict";
import { FunctionsHttpError } from "@supabase/supabase-js";
import { after, test } from "node:test";
import { admin, client, DEMO_STORE_ID } from "./helpers.ts";

after(() => admin.end());

test("a server function that is not deployed answers as the hosted runtime does", async () => {
  const { data, error } = await client({ storeId: DEMO_STORE_ID }).functions.invoke("store-report", {
    body: { phase: "prepare" },
  });
  assert.equal(data, null);
  assert.ok(error instanceof FunctionsHttpError);
  const response = error.context as Response;
  assert.equal(response.status, 404);
  assert.deepEqual(await response.json(), { code: "NOT_FOUND", message: "Requested function was not found" });
});
