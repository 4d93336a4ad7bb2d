import assert from "node:assert/strict";
import { test } from "node:test";
import { sourceKey } from "../src/sourceLimit.ts";

test("an IPv4 address counts alone; the addresses of one IPv6 /64 count as one source", () => {
  const cases: [string, string][] = [
    ["127.0.0.23", "127.0.0.23"],
    ["2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"],
    ["2001:DB8:0001:0002:ffff::9", "2001:db8:1:2::/64"],
    ["2001:db8:1:2::", "2001:db8:1:2::/64"],
    ["2001:db8::1", "2001:db8:0:0::/64"],
    ["2001:db8:1:3::1", "2001:db8:1:3::/64"],
    ["fe80::1%eth0", "fe80:0:0:0::/64"],
    ["::1", "0:0:0:0::/64"],
    ["::1:2:3:4:5:1.2.3.4", "0:1:2:3::/64"],
  ];
  for (const [address, key] of cases) assert.equal(sourceKey(address), key, address);
});
