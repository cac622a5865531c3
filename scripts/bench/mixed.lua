-- The mixed REST load of the service benchmarks (wrk): of every 20 requests 14 GETs (the adapters,
-- one drive), 3 changes of the adapter's rebuild rate and 3 locate operations of the drive (2 on,
-- 1 off); with BENCH_ONLY_CHANGES=1 every request is a change of the rebuild rate. The paths come
-- from BENCH_DRIVE, BENCH_RATE and BENCH_LOCATE (below /api/v1).
local prefix = "/api/v1"
local adapters = prefix .. "/adapters"
local drive = prefix .. os.getenv("BENCH_DRIVE")
local rate = prefix .. os.getenv("BENCH_RATE")
local locate = prefix .. os.getenv("BENCH_LOCATE")
local n = 0
local function headers(extra)
  local made = {}
  for name, value in pairs(wrk.headers) do made[name] = value end
  for name, value in pairs(extra or {}) do made[name] = value end
  return made
end
local only_changes = os.getenv("BENCH_ONLY_CHANGES") == "1"
request = function()
  n = n + 1
  if only_changes then
    return wrk.format("PUT", rate, headers({["Content-Type"] = "application/json"}),
                      '{"value":' .. (30 + n % 40) .. '}')
  end
  local k = n % 20
  if k < 14 then
    return wrk.format("GET", (k % 2 == 0) and adapters or drive, headers())
  elseif k < 17 then
    return wrk.format("PUT", rate, headers({["Content-Type"] = "application/json"}),
                      '{"value":' .. (30 + n % 40) .. '}')
  elseif k == 19 then
    return wrk.format("DELETE", locate, headers())
  end
  return wrk.format("POST", locate, headers())
end
