const UUID_FORM = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

/** True only for a text of UUID form (8-4-4-4-12 hexadecimal digits), nothing around it. */
export function isPostgresUuid(value: unknown): value is string {
  return typeof value === "string" && UUID_FORM.test(value);
}
