#!/usr/bin/env python3
"""Talks to the loopback moto server for the storage tests, through boto3.

  s3_peer.py setup ENDPOINT CA BUCKET       -> {"accessKeyID": .., "secretAccessKey": ..}
      Creates an IAM user allowed everything and a key for it (the server's
      four unchecked requests), then the bucket, signed with that key.
  s3_peer.py get ENDPOINT CA AK SK BUCKET KEY -> {"sha256", "length", "metadata", "contentType", "etag"} or {"missing": true}
  s3_peer.py put ENDPOINT CA AK SK BUCKET KEY TEXT
  s3_peer.py uploads ENDPOINT CA AK SK BUCKET -> {"count": n} incomplete multipart uploads
  s3_peer.py keys ENDPOINT CA AK SK BUCKET -> {"keys": [..]} every object's key, as stored
"""
import hashlib
import json
import sys

import boto3
from botocore.config import Config
from botocore.exceptions import ClientError


def client(service, endpoint, ca, ak, sk):
    return boto3.client(service, endpoint_url=endpoint, region_name="us-east-1", aws_access_key_id=ak,
                        aws_secret_access_key=sk, verify=ca,
                        config=Config(s3={"addressing_style": "path"}, retries={"max_attempts": 1}))


def main(argv):
    command, endpoint, ca = argv[1], argv[2], argv[3]
    if command == "setup":
        bucket = argv[4]
        iam = client("iam", endpoint, ca, "unchecked", "unchecked")
        iam.create_user(UserName="kivo")
        policy = iam.create_policy(PolicyName="everything", PolicyDocument=json.dumps({
            "Version": "2012-10-17",
            "Statement": [{"Effect": "Allow", "Action": "*", "Resource": "*"}]}))
        iam.attach_user_policy(UserName="kivo", PolicyArn=policy["Policy"]["Arn"])
        key = iam.create_access_key(UserName="kivo")["AccessKey"]
        s3 = client("s3", endpoint, ca, key["AccessKeyId"], key["SecretAccessKey"])
        s3.create_bucket(Bucket=bucket)
        print(json.dumps({"accessKeyID": key["AccessKeyId"], "secretAccessKey": key["SecretAccessKey"]}))
        return
    ak, sk, bucket = argv[4], argv[5], argv[6]
    s3 = client("s3", endpoint, ca, ak, sk)
    if command == "get":
        try:
            response = s3.get_object(Bucket=bucket, Key=argv[7])
        except ClientError as error:
            if error.response["Error"]["Code"] in ("NoSuchKey", "404"):
                print(json.dumps({"missing": True}))
                return
            raise
        digest = hashlib.sha256()
        length = 0
        for chunk in iter(lambda: response["Body"].read(1 << 20), b""):
            digest.update(chunk)
            length += len(chunk)
        print(json.dumps({"sha256": digest.hexdigest(), "length": length, "metadata": response.get("Metadata", {}),
                          "contentType": response.get("ContentType", ""), "etag": response.get("ETag", "")}))
    elif command == "put":
        s3.put_object(Bucket=bucket, Key=argv[7], Body=argv[8].encode())
        print("{}")
    elif command == "keys":
        listed = s3.list_objects_v2(Bucket=bucket)
        print(json.dumps({"keys": [item["Key"] for item in listed.get("Contents", [])]}))
    elif command == "uploads":
        listed = s3.list_multipart_uploads(Bucket=bucket)
        print(json.dumps({"count": len(listed.get("Uploads", []))}))


if __name__ == "__main__":
    main(sys.argv)
