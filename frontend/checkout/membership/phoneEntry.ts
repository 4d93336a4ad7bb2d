// The phone entry of the stamp membership: always a mobile number beginning
// 010, at most 11 digits; the 010 cannot be taken back.

export const PHONE_PREFIX = "010";
export const PHONE_LENGTH = 11;

export const isCompletePhone = (entry: string): boolean => entry.length === PHONE_LENGTH;

/** The entry after one keypad key ("0"-"9", "C" or "←"). */
export function applyPhoneKey(entry: string, key: string): string {
  if (key === "C") return PHONE_PREFIX;
  if (key === "←") return entry.length > PHONE_PREFIX.length ? entry.slice(0, -1) : entry;
  if (/^[0-9]$/.test(key) && entry.length < PHONE_LENGTH) return entry + key;
  return entry;
}
